/*
 * Tests SimPlatform, a scripted platform. Setters choose what its queries answer, and it records
 * permission requests, cursor calls and injected input for later checks. start_hooks follows a
 * scripted outcome and keeps the hook state it is given. The user_* methods then feed moves, keys,
 * buttons and the wheel through that state as a real hook would, returning whether each was
 * swallowed. Injected input moves the cursor but is never reported to the hooks.
 */
#include <gtest/gtest.h>

#include <utility>

#include "quolla-core/platform/sim/sim_platform.hpp"

namespace quolla::sim {
namespace {

using platform::HookEvent;
using Events = std::vector<HookEvent>;
namespace hook = platform::hook;
namespace inject = platform::inject;

constexpr std::uint32_t kA = 0x70004;

class SimPlatformTest : public ::testing::Test {
 protected:
  SimPlatform sim;
  Events events;
  std::shared_ptr<platform::HookShared> shared = platform::new_hook_shared(
      [this](HookEvent e) { events.push_back(std::move(e)); });

  Events take() { return std::exchange(events, {}); }
};

// With nothing scripted there are no screens, the cursor is at the origin, no permission is
// required and every flag is off.
TEST_F(SimPlatformTest, AnswersAsScripted) {
  EXPECT_TRUE(sim.list_screens().empty());
  EXPECT_EQ(sim.cursor_pos(), (platform::CursorPos{0, 0}));
  EXPECT_EQ(sim.input_permission(), platform::PermissionState::not_required);
  EXPECT_FALSE(sim.edge_requires_motion() || sim.fullscreen_active() || sim.secure_input_active() ||
               sim.caps_lock_state());

  const std::vector<Screen> screens{{"DISPLAY1", "Display 1", 0, 0, 1920, 1080, 1.0, true}};
  sim.set_screens(screens);
  sim.set_cursor(5, 6);
  sim.set_permission(platform::PermissionState::denied);
  sim.set_edge_requires_motion(true);
  sim.set_fullscreen(true);
  sim.set_secure_input(true);
  sim.set_caps_lock(true);
  EXPECT_EQ(sim.list_screens(), screens);
  EXPECT_EQ(sim.cursor_pos(), (platform::CursorPos{5, 6}));
  EXPECT_EQ(sim.input_permission(), platform::PermissionState::denied);
  EXPECT_TRUE(sim.edge_requires_motion() && sim.fullscreen_active() && sim.secure_input_active() &&
              sim.caps_lock_state());

  // Permission requests and opening the settings are counted separately.
  sim.request_permissions();
  sim.open_permission_settings();
  sim.open_permission_settings();
  EXPECT_EQ(sim.permission_requests(), 1);
  EXPECT_EQ(sim.permission_settings_opened(), 2);
  EXPECT_TRUE(sim.cursor_calls().empty());
}

// A failed start returns the error but still keeps the hook state, so a later deliver reaches its
// callback.
TEST_F(SimPlatformTest, HookStartOutcomes) {
  // Cannot start: an error, no event, but the hook state is handed over.
  sim.set_hook_start(HookStart::fail, "no thread");
  auto started = sim.start_hooks(shared);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "no thread");
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(sim.deliver(hook::Running{}));
  EXPECT_EQ(take(), Events{hook::Running{}});

  // Refused: reported through the hooks, which then see nothing.
  sim.set_hook_start(HookStart::refuse, "refused");
  EXPECT_TRUE(sim.start_hooks(shared));
  EXPECT_EQ(take(), Events{hook::Failed{"refused"}});
  EXPECT_FALSE(sim.hooks_running());
  // While the hooks are not running, user input is neither swallowed nor reported.
  EXPECT_FALSE(sim.user_key(kA, true));
  EXPECT_TRUE(take().empty());

  // A later start succeeds; a start while running only reports Running to the new state.
  sim.set_hook_start(HookStart::run);
  EXPECT_TRUE(sim.start_hooks(shared));
  EXPECT_EQ(take(), Events{hook::Running{}});
  Events second;
  auto other = platform::new_hook_shared([&](HookEvent e) { second.push_back(std::move(e)); });
  sim.set_hook_start(HookStart::fail, "not asked");
  // A start while the hooks are running ignores the scripted failure and moves delivery to the new
  // state, so the old one gets nothing more.
  EXPECT_TRUE(sim.start_hooks(other));
  sim.user_key(kA, false);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(second, (Events{hook::Running{}, hook::Key{kA, false, false}}));
}

// Hiding parks the cursor at the centre of the primary screen: 2560 / 2 and 1440 / 2 give 1280,
// 720. With no screens, hiding leaves the cursor where it is. Each call is recorded with the
// position it leaves, and clear_records empties the list.
TEST_F(SimPlatformTest, CursorParksOnThePrimaryScreenAndIsRecorded) {
  sim.hide_cursor();  // no screen: only hidden
  EXPECT_EQ(sim.cursor_pos(), (platform::CursorPos{0, 0}));
  sim.set_screens({{"DISPLAY2", "Display 2", -1920, 0, 1920, 1080, 1.0, false},
                   {"DISPLAY1", "Display 1", 0, 0, 2560, 1440, 1.5, true}});
  sim.warp_cursor(100, 200);
  sim.hide_cursor();
  EXPECT_TRUE(sim.cursor_hidden());
  EXPECT_EQ(sim.cursor_pos(), (platform::CursorPos{1280, 720}));
  sim.show_cursor(-5.5, 7);
  EXPECT_FALSE(sim.cursor_hidden());
  EXPECT_EQ(sim.cursor_pos(), (platform::CursorPos{-5.5, 7}));
  EXPECT_EQ(sim.cursor_calls(), (std::vector<CursorCall>{{CursorOp::hide, 0, 0},
                                                         {CursorOp::warp, 100, 200},
                                                         {CursorOp::hide, 1280, 720},
                                                         {CursorOp::show, -5.5, 7}}));
  sim.clear_records();
  EXPECT_TRUE(sim.cursor_calls().empty());
}

TEST_F(SimPlatformTest, InjectionIsRecordedAndNeverReported) {
  ASSERT_TRUE(sim.start_hooks(shared));
  take();
  const std::vector<platform::InjectEvent> sent{
      inject::MoveAbs{10, 20}, inject::MoveRel{-3, 4.5}, inject::Button{MouseButton::x1, true},
      inject::Wheel{0, -1},    inject::Key{true, kA},    inject::CapsLock{true},
  };
  for (const auto& e : sent) sim.inject_input(e);
  EXPECT_EQ(sim.injected(), sent);
  // MoveAbs to 10, 20, then MoveRel by -3, 4.5, leaves the cursor at 7, 24.5.
  EXPECT_EQ(sim.cursor_pos(), (platform::CursorPos{7, 24.5}));
  EXPECT_TRUE(sim.caps_lock_state());
  EXPECT_TRUE(take().empty());
}

// Motion reports the position and the delta from the last known position. Warps and injected moves
// reset that base: MoveAbs 400, 300 and MoveRel -5, 5 give 395, 305, so moving by 1 reports 396,
// 305 with delta 1, 0. A wheel delta of -120 is one notch.
TEST_F(SimPlatformTest, UserInputGoesThroughTheHooks) {
  sim.set_screens({{"DISPLAY1", "Display 1", 0, 0, 1000, 800, 1.0, true}});
  ASSERT_TRUE(sim.start_hooks(shared));
  take();

  EXPECT_FALSE(sim.user_move(10, 10));  // first motion: no delta yet
  EXPECT_FALSE(sim.user_move(15, 8));
  sim.warp_cursor(100, 100);
  EXPECT_FALSE(sim.user_move(101, 100));
  // Where injected moves leave the pointer is where the user's motion starts from.
  sim.inject_input(inject::MoveAbs{400, 300});
  sim.inject_input(inject::MoveRel{-5, 5});
  EXPECT_FALSE(sim.user_move_by(1, 0));
  EXPECT_FALSE(sim.user_key(kA, true));
  EXPECT_FALSE(sim.user_key(kA, true));  // held down: auto-repeat
  EXPECT_FALSE(sim.user_wheel(-120));
  EXPECT_EQ(take(), (Events{hook::Motion{10, 10, 0, 0}, hook::Motion{15, 8, 5, -2}, hook::Motion{101, 100, 1, 0},
                            hook::Motion{396, 305, 1, 0}, hook::Key{kA, true, false}, hook::Key{kA, true, true},
                            hook::Wheel{0, -1, false}}));
  EXPECT_EQ(sim.cursor_pos(), (platform::CursorPos{396, 305}));

  // Forwarding: the cursor stays parked and motion is measured from it.
  platform::set_hook_forwarding(*shared, true);
  // Hiding parks the cursor at 500, 400, the centre of the 1000×800 screen. The move to 510, 397
  // is then reported as delta 10, -3 at the parked point, and the cursor stays there.
  sim.hide_cursor();
  EXPECT_TRUE(sim.user_move(510, 397));
  EXPECT_TRUE(sim.user_button(MouseButton::left, true));
  EXPECT_TRUE(sim.user_wheel(60, true));
  EXPECT_FALSE(sim.user_key(kA, false));  // held when forwarding began
  EXPECT_EQ(take(), (Events{hook::Motion{500, 400, 10, -3}, hook::Button{MouseButton::left, true},
                            hook::Wheel{0.5, 0, true}, hook::Key{kA, false, false}}));
  EXPECT_EQ(sim.cursor_pos(), (platform::CursorPos{500, 400}));
}

// The left screen covers y 0 to 800 and the right screen covers y 100 to 600 from x 1000. At y 50
// a move right is clamped to x 999, while at y 150 it crosses onto the right screen. The reported
// delta is the one asked for, and the first motion since the start reports zero.
TEST_F(SimPlatformTest, MouseMovesStopAtTheScreensEdgeLikeADesktop) {
  sim.set_screens({{"1", "Left", 0, 0, 1000, 800, 1.0, true}, {"2", "Right", 1000, 100, 500, 500, 1.0, false}});
  ASSERT_TRUE(sim.start_hooks(shared));
  sim.set_cursor(990, 50);
  take();
  EXPECT_FALSE(sim.user_move_by(30, 0));  // no screen right of the left one at this height
  EXPECT_FALSE(sim.user_move_by(0, 100));
  EXPECT_FALSE(sim.user_move_by(30, 0));  // slides onto the right screen
  EXPECT_EQ(take(),
            (Events{hook::Motion{999, 50, 0, 0}, hook::Motion{999, 150, 0, 100}, hook::Motion{1029, 150, 30, 0}}));
}

}  // namespace
}  // namespace quolla::sim
