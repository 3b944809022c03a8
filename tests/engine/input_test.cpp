// Input sharing between engines on loopback: the user plays each computer through its sim
// platform, whose hooks make the same decisions a real computer's do.
#include <gtest/gtest.h>

#include "support/engine_row.hpp"

namespace quolla::engine {
namespace {

using platform::InjectEvent;
using test::EngineRow;
using test::eventually;
using test::injected;
using Injected = std::vector<InjectEvent>;
namespace inject = platform::inject;
using namespace std::chrono_literals;

constexpr std::uint32_t kKeyN = 0x70011;

bool controlling(EngineRow& row, std::size_t i, std::size_t peer) {
  auto s = row.state(i);
  return s.focus.remote_peer_id == row.id(peer);
}
bool local(EngineRow& row, std::size_t i) { return !row.state(i).focus.remote_peer_id; }
bool driven_by(EngineRow& row, std::size_t i, std::size_t peer) {
  auto s = row.state(i);
  auto* p = test::find_peer(s, row.id(peer));
  return p && p->controlling_me;
}

std::optional<sim::CursorCall> last_cursor_call(sim::SimPlatform& sim) {
  auto calls = sim.cursor_calls();
  if (calls.empty()) return std::nullopt;
  return calls.back();
}

// What the entered computer injects on arrival, all of it: the landing point, then the caps
// lock state. Waiting for less would let clearing the records leave the rest behind.
Injected arrival(sim::SimPlatform& peer) { return injected(peer, 2); }

// From (1900, y) on the first computer across its right edge; the second one is entered at
// (2, y).
void cross_right(EngineRow& row, double y = 500) {
  row.sim(0).user_move(1900, y);
  row.sim(0).user_move_by(30, 0);
}

TEST(Input, CrossesForwardsEverythingAndComesHome) {
  EngineRow row(2);
  ASSERT_TRUE(row.start());
  auto& a = row.sim(0);
  auto& b = row.sim(1);
  a.set_caps_lock(true);
  a.user_move(1900, 500);
  a.user_key(test::kLShift, true);
  b.clear_records();
  EXPECT_FALSE(a.user_move_by(30, 0));  // stops at the last column and pushes on

  EXPECT_EQ(injected(b, 3),
            (Injected{inject::MoveAbs{2, 500}, inject::Key{true, test::kLShift}, inject::CapsLock{true}}));
  EXPECT_TRUE(a.cursor_hidden());
  EXPECT_TRUE(controlling(row, 0, 1));
  EXPECT_TRUE(row.engine(0).wait_for_event([](const UiEvent& e) {
    auto* c = std::get_if<ui::Controlling>(&e);
    return c && c->name == "beta";
  }));
  EXPECT_TRUE(driven_by(row, 1, 0));

  b.clear_records();
  EXPECT_TRUE(a.user_move_by(10, 5));
  EXPECT_TRUE(a.user_button(MouseButton::left, true));
  EXPECT_TRUE(a.user_wheel(60));
  EXPECT_TRUE(a.user_wheel(-240, true));
  EXPECT_TRUE(a.user_key(test::kKeyA, true));
  EXPECT_TRUE(a.user_key(test::kKeyA, false));
  EXPECT_TRUE(a.user_button(MouseButton::left, false));
  EXPECT_FALSE(a.user_key(test::kLShift, false));  // held before the switch: released here too
  EXPECT_EQ(injected(b, 8),
            (Injected{inject::MoveAbs{12, 505}, inject::Button{MouseButton::left, true}, inject::Wheel{0, 0.5},
                      inject::Wheel{-2, 0}, inject::Key{true, test::kKeyA}, inject::Key{false, test::kKeyA},
                      inject::Button{MouseButton::left, false}, inject::Key{false, test::kLShift}}));

  // Back across the peer's left edge: the cursor appears at the landing point here.
  b.clear_records();
  EXPECT_TRUE(a.user_move_by(-40, 0));
  EXPECT_TRUE(eventually([&] { return !a.cursor_hidden(); }));
  EXPECT_EQ(last_cursor_call(a), (sim::CursorCall{sim::CursorOp::show, 1917, 505}));
  EXPECT_TRUE(local(row, 0));
  EXPECT_TRUE(eventually([&] { return !driven_by(row, 1, 0); }));
  EXPECT_TRUE(b.injected().empty());
  EXPECT_FALSE(a.user_move_by(-10, 0));  // local again
}

// How the switching rules hold a push against the edge, on a clock the test moves.
struct GateCase {
  const char* name;
  std::function<void(config::Switching&)> configure;
  // Plays the user; true when the pointer was held at the edge as the rule says.
  std::function<void(EngineRow&)> play;
  double landing_y;
};

class Gate : public testing::TestWithParam<GateCase> {};

TEST_P(Gate, HoldsThenLets) {
  const auto& c = GetParam();
  EngineRow row(2, std::make_shared<test::ManualClock>());
  c.configure(row.settings(0).switching);
  ASSERT_TRUE(row.start());
  c.play(row);
  EXPECT_TRUE(controlling(row, 0, 1));
  EXPECT_TRUE(eventually([&] {
    auto done = row.sim(1).injected();
    return !done.empty() && done.front() == InjectEvent{inject::MoveAbs{2, c.landing_y}};
  }));
}

void held(EngineRow& row) {
  row.settle(0);
  EXPECT_TRUE(local(row, 0)) << "switched too early";
}

const GateCase kGates[] = {
    {"none", [](config::Switching&) {}, [](EngineRow& row) { cross_right(row); }, 500},
    {"dwell", [](config::Switching& s) { s.delay_ms = 300; },
     [](EngineRow& row) {
       cross_right(row);
       held(row);
       ASSERT_TRUE(row.ticks().run(5));  // 250 ms resting against the edge
       held(row);
       ASSERT_TRUE(row.ticks().run(1));  // 300 ms: the tick switches with no further motion
     },
     500},
    {"double tap", [](config::Switching& s) { s.double_tap = true; },
     [](EngineRow& row) {
       cross_right(row);
       held(row);
       row.sim(0).user_move_by(5, 0);  // pushing on is the same tap
       held(row);
       row.sim(0).user_move_by(-50, 0);
       held(row);
       ASSERT_TRUE(row.ticks().run(4));
       row.sim(0).user_move_by(60, 0);  // a second tap within the window
     },
     500},
    {"double tap too slow", [](config::Switching& s) { s.double_tap = true; },
     [](EngineRow& row) {
       cross_right(row);
       row.sim(0).user_move_by(-50, 0);
       held(row);
       ASSERT_TRUE(row.ticks().run(10));  // 500 ms: later than the window
       row.sim(0).user_move_by(60, 0);
       held(row);
       row.sim(0).user_move_by(-50, 0);
       row.sim(0).user_move_by(60, 0);
     },
     500},
    {"corner",
     [](config::Switching& s) {
       s.corner_size = 24;
       s.corners = config::Corners{false, true, false, false};
     },
     [](EngineRow& row) {
       cross_right(row, 23);
       held(row);
       row.sim(0).user_move_by(0, 1);  // along the edge, out of the corner
     },
     24},
    {"modifier", [](config::Switching& s) { s.required_modifier = config::RequiredModifier::alt; },
     [](EngineRow& row) {
       cross_right(row);
       held(row);
       row.sim(0).user_key(test::kRAlt, true);
       row.sim(0).user_move_by(5, 0);
     },
     500},
    {"dragging", [](config::Switching&) {},
     [](EngineRow& row) {
       row.sim(0).user_button(MouseButton::left, true);
       cross_right(row);
       held(row);
       row.sim(0).user_button(MouseButton::left, false);
       row.sim(0).user_move_by(5, 0);
     },
     500},
    {"full screen", [](config::Switching&) {},
     [](EngineRow& row) {
       row.sim(0).set_fullscreen(true);
       cross_right(row);
       held(row);
       row.sim(0).set_fullscreen(false);
       row.sim(0).user_move_by(5, 0);
     },
     500},
};

INSTANTIATE_TEST_SUITE_P(Input, Gate, testing::ValuesIn(kGates), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
});

// Motion on the peer is scaled by its scale over this computer's, times the pointer speed.
struct ScaleCase {
  double local_scale, remote_scale, speed, dx, remote_dx;
};

class Scale : public testing::TestWithParam<ScaleCase> {};

TEST_P(Scale, MotionOnThePeer) {
  const auto& c = GetParam();
  EngineRow row(2);
  row.screens(0) = {test::screen(1920, 1080, c.local_scale)};
  row.screens(1) = {test::screen(1920, 1080, c.remote_scale)};
  row.settings(0).mouse.pointer_speed = c.speed;
  ASSERT_TRUE(row.start());
  cross_right(row);
  ASSERT_EQ(arrival(row.sim(1)), (Injected{inject::MoveAbs{2, 500}, inject::CapsLock{false}}));
  row.sim(1).clear_records();
  row.sim(0).user_move_by(c.dx, 0);
  EXPECT_EQ(injected(row.sim(1), 1), (Injected{inject::MoveAbs{2 + c.remote_dx, 500}}));
}

INSTANTIATE_TEST_SUITE_P(Input, Scale,
                         testing::Values(ScaleCase{1.5, 1.0, 1.0, 3, 2}, ScaleCase{1.0, 2.0, 1.0, 3, 6},
                                         ScaleCase{1.25, 1.0, 1.0, 5, 4}, ScaleCase{1.0, 1.0, 2.5, 2, 5},
                                         ScaleCase{1.0, 100.0, 1.0, 3, 3}));  // no display has that scale

TEST(Input, RelativeMovementCarriesFractionsOfAPixel) {
  EngineRow row(2);
  row.screens(0) = {test::screen(1920, 1080, 2.0)};
  row.settings(0).mouse.relative_movement = true;
  ASSERT_TRUE(row.start());
  cross_right(row);
  ASSERT_EQ(arrival(row.sim(1)).size(), 2u);
  row.sim(1).clear_records();
  for (int i = 0; i < 4; ++i) row.sim(0).user_move_by(1, 0);  // half a pixel each on the peer
  EXPECT_EQ(injected(row.sim(1), 2), (Injected{inject::MoveRel{1, 0}, inject::MoveRel{1, 0}}));
}

TEST(Input, ThreeInARowAndTheNextDeviceHotkey) {
  EngineRow row(3);
  ASSERT_TRUE(row.start());
  auto& a = row.sim(0);
  cross_right(row);
  ASSERT_FALSE(injected(row.sim(1), 1).empty());
  a.user_move_by(1920, 0);  // on past the middle computer's right edge
  EXPECT_EQ(injected(row.sim(2), 1).front(), (InjectEvent{inject::MoveAbs{2, 500}}));
  EXPECT_TRUE(controlling(row, 0, 2));
  EXPECT_TRUE(eventually([&] { return !driven_by(row, 1, 0); }));

  row.sim(1).clear_records();
  a.user_move_by(-10, 0);  // back into the middle one, at its right edge
  EXPECT_EQ(injected(row.sim(1), 1).front(), (InjectEvent{inject::MoveAbs{1917, 500}}));
  a.user_move_by(-1930, 0);
  EXPECT_TRUE(eventually([&] { return !a.cursor_hidden(); }));
  EXPECT_EQ(last_cursor_call(a), (sim::CursorCall{sim::CursorOp::show, 1917, 500}));

  // Ctrl+Shift+Alt+N: beta, Gamma, then home, by name whatever the case.
  for (auto m : {test::kLCtrl, test::kLShift, test::kLAlt}) a.user_key(m, true);
  const std::size_t order[] = {1, 2};
  for (std::size_t peer : order) {
    row.sim(peer).clear_records();
    EXPECT_TRUE(a.user_key(kKeyN, true));
    EXPECT_TRUE(a.user_key(kKeyN, false));
    EXPECT_TRUE(controlling(row, 0, peer));
    // Entered at the screen's centre with the hotkey's modifiers held.
    EXPECT_EQ(injected(row.sim(peer), 5),
              (Injected{inject::MoveAbs{960, 540}, inject::Key{true, test::kLCtrl}, inject::Key{true, test::kLShift},
                        inject::Key{true, test::kLAlt}, inject::CapsLock{false}}));
  }
  a.user_key(kKeyN, true);
  EXPECT_TRUE(local(row, 0));
  EXPECT_FALSE(a.cursor_hidden());
}

TEST(Input, LocalMotionOnTheDrivenComputerTakesItBack) {
  EngineRow row(2);
  ASSERT_TRUE(row.start());
  auto& a = row.sim(0);
  auto& b = row.sim(1);
  cross_right(row);
  ASSERT_EQ(arrival(b).size(), 2u);
  b.clear_records();
  a.user_key(test::kKeyA, true);
  ASSERT_EQ(injected(b, 1), (Injected{inject::Key{true, test::kKeyA}}));

  b.user_key(0x70005, true);  // keys and wheel on the driven computer stay its own
  b.user_key(0x70005, false);
  b.user_wheel(120);
  b.user_move_by(2, 0);  // measured from where the driving computer left the pointer
  b.user_move_by(2, 0);
  row.settle(1);
  EXPECT_TRUE(driven_by(row, 1, 0));
  b.user_move_by(3, 0);  // 7 pixels in all
  EXPECT_TRUE(eventually([&] { return local(row, 0); }));
  EXPECT_FALSE(a.cursor_hidden());
  EXPECT_EQ(last_cursor_call(a), (sim::CursorCall{sim::CursorOp::show, 1896, 500}));  // 24 inside
  EXPECT_EQ(b.injected().back(), (InjectEvent{inject::Key{false, test::kKeyA}}));
}

TEST(Input, LockAndPauseHoldThePointer) {
  EngineRow row(2);
  ASSERT_TRUE(row.start());
  auto& a = row.sim(0);
  row.command(0, cmd::ToggleLock{});
  cross_right(row);
  row.settle(0);
  EXPECT_TRUE(local(row, 0));
  EXPECT_TRUE(row.state(0).locked);
  EXPECT_TRUE(row.engine(0).wait_for_event([](const UiEvent& e) {
    auto* t = std::get_if<ui::Toast>(&e);
    return t && t->title == "Cursor locked";
  }));

  // Locked while on the peer: the pointer stops at the peer's edge instead of coming home.
  row.command(0, cmd::ToggleLock{});
  a.user_move_by(10, 0);
  ASSERT_EQ(arrival(row.sim(1)).size(), 2u);
  row.command(0, cmd::ToggleLock{});
  row.sim(1).clear_records();
  a.user_move_by(-100, 0);
  EXPECT_EQ(injected(row.sim(1), 1), (Injected{inject::MoveAbs{0, 500}}));
  EXPECT_TRUE(controlling(row, 0, 1));

  // Pausing brings the pointer home and keeps it here.
  row.command(0, cmd::TogglePause{});
  EXPECT_TRUE(eventually([&] { return local(row, 0); }));
  EXPECT_EQ(last_cursor_call(a), (sim::CursorCall{sim::CursorOp::show, 1896, 500}));
  row.command(0, cmd::ToggleLock{});
  a.user_move_by(100, 0);
  row.settle(0);
  EXPECT_TRUE(local(row, 0));
  EXPECT_TRUE(row.state(0).paused);
}

TEST(Input, ASessionEndingMidDragLeavesNothingHeld) {
  EngineRow row(2);
  ASSERT_TRUE(row.start());
  auto& a = row.sim(0);
  auto& b = row.sim(1);
  cross_right(row);
  ASSERT_EQ(arrival(b).size(), 2u);
  b.clear_records();
  a.user_button(MouseButton::left, true);
  a.user_key(test::kLCtrl, true);
  a.user_move_by(40, 0);
  ASSERT_EQ(injected(b, 3).size(), 3u);

  row.command(1, cmd::SetPeerEnabled{row.id(0), false});  // the driven computer ends the session
  auto released = injected(b, 5);
  EXPECT_EQ(Injected(released.begin() + 3, released.end()),
            (Injected{inject::Key{false, test::kLCtrl}, inject::Button{MouseButton::left, false}}));
  EXPECT_TRUE(eventually([&] { return local(row, 0); }));
  EXPECT_FALSE(a.cursor_hidden());
  EXPECT_EQ(last_cursor_call(a), (sim::CursorCall{sim::CursorOp::show, 1896, 500}));
  EXPECT_FALSE(a.user_move_by(1, 0));
}

TEST(Input, ControlComesHomeWhenItCannotGoOn) {
  EngineRow row(3);
  ASSERT_TRUE(row.start());
  auto& a = row.sim(0);
  auto cross = [&] {
    row.sim(1).clear_records();
    cross_right(row);
    return eventually([&] { return !row.sim(1).injected().empty(); });
  };
  // The hooks fail: they could no longer keep local input from the local system.
  ASSERT_TRUE(cross());
  a.deliver(platform::hook::Failed{"gone"});
  EXPECT_TRUE(eventually([&] { return local(row, 0); }));
  EXPECT_FALSE(a.cursor_hidden());
  EXPECT_EQ(row.state(0).permissions.capture, CaptureState::failed);
  a.deliver(platform::hook::Running{});

  // Sharing switched off in the settings.
  ASSERT_TRUE(cross());
  auto off = row.settings(0);
  off.switching.enabled = false;
  ASSERT_TRUE(row.engine(0).run(row.engine(0).handle().request_set_settings(off)));
  EXPECT_TRUE(local(row, 0));
  EXPECT_FALSE(a.cursor_hidden());
  off.switching.enabled = true;
  ASSERT_TRUE(row.engine(0).run(row.engine(0).handle().request_set_settings(off)));

  // Someone else enters this computer: the peer driven from here is let go and the cursor shows
  // where the other computer put it.
  ASSERT_TRUE(cross());
  auto& c = row.sim(2);
  for (auto m : {test::kLCtrl, test::kLShift, test::kLAlt}) c.user_key(m, true);
  c.user_key(kKeyN, true);  // Gamma's next device is Alpha
  EXPECT_TRUE(eventually([&] { return driven_by(row, 0, 2); }));
  EXPECT_TRUE(local(row, 0));
  EXPECT_EQ(last_cursor_call(a), (sim::CursorCall{sim::CursorOp::show, 960, 540}));
  EXPECT_TRUE(eventually([&] { return !driven_by(row, 1, 0); }));
}

}  // namespace
}  // namespace quolla::engine
