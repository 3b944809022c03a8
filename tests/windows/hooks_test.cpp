// The hooks and injection on a real (wine) desktop. A spy hook installed before the program's
// hooks runs after them, so it sees exactly what reaches the local system: injected input, and
// everything the program's hooks pass on.
#include <gtest/gtest.h>

#include <memory>

#include "quolla-core/platform/windows/cursor.hpp"
#include "quolla-core/platform/windows/hooks.hpp"
#include "quolla-core/platform/windows/injection.hpp"
#include "quolla-core/platform/windows/windows_platform.hpp"
#include "win_support.hpp"

namespace quolla::windows {
namespace {

using namespace platform;
using test::HookEvents;
using test::kFenceRelease;
using test::send_fence;
using test::send_key;
using test::send_mouse;
using namespace std::chrono_literals;

// Usage values that hook::Key carries for A, L and the left modifiers; the kScan* values are the
// scan codes that send_key sends for the same keys, and the expectations below pair them up.
constexpr std::uint32_t kA = 0x70004, kL = 0x7000F;
constexpr std::uint32_t kLCtrl = 0x700E0, kLShift = 0x700E1, kLAlt = 0x700E2;
constexpr WORD kScanA = 0x1E, kScanL = 0x26, kScanCtrl = 0x1D, kScanShift = 0x2A, kScanAlt = 0x38;

// One spy and one platform serve the whole suite; each test gets its own event queue and
// HookShared and restarts the hooks with them.
class HooksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The spy is created before the platform exists, so its hook is in place before any
    // start_hooks call.
    spy_ = new test::InputSpy;
    platform_ = create_platform();
  }
  static void TearDownTestSuite() {
    // Torn down in reverse order: the platform and its hooks go first, then the spy.
    platform_.reset();
    delete spy_;
  }

  void SetUp() override {
    // The first event has to be Running before any input is sent. take() then drops whatever the
    // spy saw earlier, so each test's checks see only its own input.
    ASSERT_TRUE(platform_->start_hooks(shared_));
    ASSERT_EQ(events_.next(), HookEvent(hook::Running{}));
    spy_->take();
  }
  // Forwarding is switched off after each test, because while it is on, keys pressed never reach
  // this computer and the next test's local checks would fail.
  void TearDown() override { set_hook_forwarding(*shared_, false); }

  // The events reported up to the fence; the fence's own two events left out.
  std::vector<HookEvent> reported() {
    // The fence goes in after the test's input, so once its release arrives, everything before it
    // has been reported. For example, eight input events plus the fence's press and release give
    // ten events, trimmed to eight. With fewer than two, the check fails and the result is empty.
    send_fence();
    auto events = events_.until(kFenceRelease);
    EXPECT_GE(events.size(), 2u);
    events.resize(events.size() >= 2 ? events.size() - 2 : 0);
    return events;
  }

  // The keyboard events that reached the local system, fence excluded.
  std::vector<test::SeenInput> local_keys() {
    std::vector<test::SeenInput> keys;
    // Mouse records are dropped, and so is scan 0x76, which the fence's own key uses.
    for (const auto& s : spy_->take())
      if (s.keyboard && s.scan != 0x76) keys.push_back(s);
    return keys;
  }

  // Static, so the spy and the platform outlive each test's fixture object.
  inline static test::InputSpy* spy_ = nullptr;
  inline static std::shared_ptr<Platform> platform_;
  HookEvents events_;
  // events_ is declared above shared_, so it is built first and its sink exists when
  // new_hook_shared takes it.
  std::shared_ptr<HookShared> shared_ = new_hook_shared(events_.sink());
};

// The wheel delta is the signed high word of mouse_data: a notch down, 0xFF88 as an unsigned word,
// reads as -120.
std::int16_t wheel_delta(const test::SeenInput& s) { return static_cast<std::int16_t>(HIWORD(s.mouse_data)); }

POINT cursor() {
  POINT p{};
  GetCursorPos(&p);
  return p;
}

// Moves the pointer to a desktop pixel as another program would.
void send_move_to(double x, double y) {
  // dwExtraInfo is cleared so the move no longer carries kInjectionMarker, and the hooks treat it
  // as input from another program.
  INPUT in = move_abs_records(x, y, virtual_desktop()).records[0];
  in.mi.dwExtraInfo = 0;
  SendInput(1, &in, sizeof in);
}

// Every injected record carries kInjectionMarker. The hooks pass such records to the system
// without reporting them, so nothing comes before the fence, yet the spy sees all six in order.
TEST_F(HooksTest, InjectedInputReachesTheSystemButIsNeverReported) {
  platform_->inject_input(inject::Key{true, kA});
  platform_->inject_input(inject::Key{false, kA});
  platform_->inject_input(inject::Button{MouseButton::middle, true});
  platform_->inject_input(inject::Button{MouseButton::middle, false});
  platform_->inject_input(inject::MoveRel{3, 0});
  platform_->inject_input(inject::Wheel{0, 1});
  EXPECT_EQ(reported(), std::vector<HookEvent>{});

  std::vector<WPARAM> messages;
  for (const auto& s : spy_->take()) {
    if (s.keyboard && s.scan == 0x76) continue;  // the fence
    EXPECT_EQ(s.extra, kInjectionMarker);
    messages.push_back(s.message);
  }
  EXPECT_EQ(messages,
            (std::vector<WPARAM>{WM_KEYDOWN, WM_KEYUP, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEMOVE, WM_MOUSEWHEEL}));
}

// The wheel deltas are counted in notches of 120: -240 vertical is reported as -2, and 60
// horizontal as 0.5, with the last field set.
TEST_F(HooksTest, InputFromOtherProgramsIsReported) {
  send_key(kScanA, true);
  send_key(kScanA, false);
  send_mouse(MOUSEEVENTF_XDOWN, XBUTTON2);
  send_mouse(MOUSEEVENTF_XUP, XBUTTON2);
  send_mouse(MOUSEEVENTF_RIGHTDOWN);
  send_mouse(MOUSEEVENTF_RIGHTUP);
  send_mouse(MOUSEEVENTF_WHEEL, static_cast<DWORD>(-240));
  send_mouse(MOUSEEVENTF_HWHEEL, 60);
  EXPECT_EQ(reported(),
            (std::vector<HookEvent>{hook::Key{kA, true, false}, hook::Key{kA, false, false},
                                    hook::Button{MouseButton::x2, true}, hook::Button{MouseButton::x2, false},
                                    hook::Button{MouseButton::right, true}, hook::Button{MouseButton::right, false},
                                    hook::Wheel{0, -2, false}, hook::Wheel{0.5, 0, true}}));
}

// Only fractions that add up to a whole notch produce a record. 0.5 alone sends nothing, a second
// 0.5 sends 120, and -0.5 followed by +0.5 nets zero.
TEST_F(HooksTest, WheelFractionsAddUpToWholeSteps) {
  const auto wheels = [&] {
    std::vector<std::int16_t> out;
    for (const auto& s : spy_->take())
      if (!s.keyboard && (s.message == WM_MOUSEWHEEL || s.message == WM_MOUSEHWHEEL)) out.push_back(wheel_delta(s));
    return out;
  };
  platform_->inject_input(inject::Wheel{0, 0.5});
  EXPECT_EQ(wheels(), std::vector<std::int16_t>{});
  platform_->inject_input(inject::Wheel{0, 0.5});
  EXPECT_EQ(wheels(), std::vector<std::int16_t>{120});
  platform_->inject_input(inject::Wheel{0, -0.5});
  platform_->inject_input(inject::Wheel{0, 0.5});
  EXPECT_EQ(wheels(), std::vector<std::int16_t>{});
}

// Targets past the desktop clamp to its edge pixels. The third case, 500 pixels right of it and
// 500 above it, lands on the last column and the top row.
TEST_F(HooksTest, MoveAbsReachesTheVirtualDesktopsCorners) {
  const VirtualDesktop d = virtual_desktop();
  const struct {
    double x, y;
    LONG want_x, want_y;
  } cases[] = {
      {double(d.x), double(d.y), d.x, d.y},
      {double(d.x + d.width - 1), double(d.y + d.height - 1), d.x + d.width - 1, d.y + d.height - 1},
      {double(d.x + d.width + 500), double(d.y - 500), d.x + d.width - 1, d.y},
      {double(d.x + d.width / 2), double(d.y + d.height / 2), d.x + d.width / 2, d.y + d.height / 2},
  };
  for (const auto& c : cases) {
    platform_->inject_input(inject::MoveAbs{c.x, c.y});
    const POINT p = cursor();
    EXPECT_EQ(p.x, c.want_x) << c.x << "," << c.y;
    EXPECT_EQ(p.y, c.want_y) << c.x << "," << c.y;
  }
}

// The state is restored at the end so later tests start with the desktop's original Caps Lock.
// Asking for the state it already has sends nothing at all.
TEST_F(HooksTest, CapsLockIsPressedOnlyWhenItsStateDiffers) {
  const bool before = platform_->caps_lock_state();
  platform_->inject_input(inject::CapsLock{before});
  EXPECT_TRUE(spy_->take().empty());

  platform_->inject_input(inject::CapsLock{!before});
  EXPECT_EQ(platform_->caps_lock_state(), !before);
  const auto seen = spy_->take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, WM_KEYDOWN);
  EXPECT_EQ(seen[1].message, WM_KEYUP);
  for (const auto& s : seen) {
    EXPECT_EQ(s.vk, DWORD{VK_CAPITAL});
    EXPECT_EQ(s.scan, 0x3Au);
  }
  platform_->inject_input(inject::CapsLock{before});
  EXPECT_EQ(platform_->caps_lock_state(), before);
}

// The modifiers pass through and are reported. L's press, its repeat and its release are all
// swallowed, and in their place a single Hotkey event appears between the modifier presses and
// releases.
TEST_F(HooksTest, HotkeyChordIsSwallowedAndReportedOnce) {
  const HotkeyEntry lock{HotkeyAction::lock_to_screen, kL, true, true, true, false};
  set_hotkeys(*shared_, std::span(&lock, 1));
  for (WORD scan : {kScanCtrl, kScanShift, kScanAlt}) send_key(scan, true);
  send_key(kScanL, true);
  send_key(kScanL, true);  // auto-repeat
  send_key(kScanL, false);
  for (WORD scan : {kScanAlt, kScanShift, kScanCtrl}) send_key(scan, false);

  EXPECT_EQ(reported(),
            (std::vector<HookEvent>{hook::Key{kLCtrl, true, false}, hook::Key{kLShift, true, false},
                                    hook::Key{kLAlt, true, false}, hook::Hotkey{HotkeyAction::lock_to_screen},
                                    hook::Key{kLAlt, false, false}, hook::Key{kLShift, false, false},
                                    hook::Key{kLCtrl, false, false}}));
  std::vector<DWORD> local;
  for (const auto& s : local_keys()) local.push_back(s.scan);
  EXPECT_EQ(local, (std::vector<DWORD>{kScanCtrl, kScanShift, kScanAlt, kScanAlt, kScanShift, kScanCtrl}));
}

// A was down locally before forwarding began, so its release must still reach this computer, or
// the key would stay stuck there. L goes down and up entirely while forwarding, so it is only
// reported.
TEST_F(HooksTest, KeyHeldWhenForwardingStartsIsReleasedLocally) {
  send_key(kScanA, true);
  set_hook_forwarding(*shared_, true);
  send_key(kScanA, true);  // auto-repeat while forwarding
  send_key(kScanA, false);
  send_key(kScanL, true);  // pressed while forwarding: never reaches this computer
  send_key(kScanL, false);

  EXPECT_EQ(reported(),
            (std::vector<HookEvent>{hook::Key{kA, true, false}, hook::Key{kA, true, true}, hook::Key{kA, false, false},
                                    hook::Key{kL, true, false}, hook::Key{kL, false, false}}));
  const auto local = local_keys();
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0].scan, kScanA);
  EXPECT_EQ(local[0].message, WM_KEYDOWN);
  EXPECT_EQ(local[1].scan, kScanA);
  EXPECT_EQ(local[1].message, WM_KEYUP);
}

// Outside forwarding, motion is the distance from the last pointer position: from 100,100 to
// 110,105 gives a delta of 10,5. The cursor really moves there.
TEST_F(HooksTest, MotionIsMeasuredFromTheLastPointerOrTheParkedCursor) {
  platform_->warp_cursor(100, 100);
  send_move_to(110, 105);
  EXPECT_EQ(reported(), (std::vector<HookEvent>{hook::Motion{110, 105, 10, 5}}));
  EXPECT_EQ(cursor().x, 110);

  // While forwarding the cursor stays parked at the primary screen's centre; motion is how far
  // the user pushed it from there.
  platform_->hide_cursor();
  // While forwarding, the cursor is put back on parked after each move, so motion reports the
  // parked position and the push from it.
  const POINT parked = cursor();
  set_hook_forwarding(*shared_, true);
  send_move_to(parked.x + 8, parked.y - 6);
  EXPECT_EQ(reported(), (std::vector<HookEvent>{hook::Motion{double(parked.x), double(parked.y), 8, -6}}));
  EXPECT_EQ(cursor().x, parked.x);
  EXPECT_EQ(cursor().y, parked.y);
  set_hook_forwarding(*shared_, false);
  // show_cursor places the cursor where it is asked to be.
  platform_->show_cursor(200, 150);
  EXPECT_EQ(cursor().x, 200);
  EXPECT_EQ(cursor().y, 150);
}

TEST_F(HooksTest, HidingTwiceParksTheCursorAgainAndShowingRestoresIt) {
  const auto screens = platform_->list_screens();
  ASSERT_FALSE(screens.empty());
  platform_->hide_cursor();
  EXPECT_TRUE(cursor_hidden());
  // The warp moves the cursor away, so the second hide has to park it again rather than keep its
  // earlier state. With a 1920×1080 first screen at 0,0, the cursor lands at 960,540.
  platform_->warp_cursor(3, 3);
  platform_->hide_cursor();
  EXPECT_TRUE(cursor_hidden());
  EXPECT_EQ(cursor().x, LONG(screens[0].x + screens[0].width / 2));
  EXPECT_EQ(cursor().y, LONG(screens[0].y + screens[0].height / 2));
  platform_->show_cursor(10, 20);
  EXPECT_FALSE(cursor_hidden());
}

// Two engines starting at the same moment share one hook thread: with two, every event would be
// reported twice.
TEST(HookThread, StartsOnceWhenTwoEnginesStartTogether) {
  // No hook thread may be left over from the fixture tests, or the single-start check would mean
  // nothing.
  ASSERT_FALSE(hook_thread_running());
  auto a = create_platform(), b = create_platform();
  HookEvents events_a, events_b;
  auto shared_a = new_hook_shared(events_a.sink()), shared_b = new_hook_shared(events_b.sink());
  // A spin barrier: each thread decrements the count and waits until both have arrived, so the two
  // start_hooks calls race as closely as possible.
  std::atomic<int> waiting{2};
  auto start = [&](Platform& p, std::shared_ptr<HookShared> s) {
    --waiting;
    while (waiting.load() > 0) {
    }
    EXPECT_TRUE(p.start_hooks(std::move(s)));
  };
  std::thread ta(start, std::ref(*a), shared_a), tb(start, std::ref(*b), shared_b);
  ta.join();
  tb.join();

  // The hooks report to the state handed over last; wait until they are in place.
  auto fence_seen = [&] {
    // Drains both queues, waiting up to 50 ms for each next event, and counts the fence's key
    // presses across both. Exactly one means a single hook thread reporting to a single state.
    int presses = 0;
    for (HookEvents* q : {&events_a, &events_b})
      while (auto e = q->next(50ms)) presses += *e == HookEvent(hook::Key{0x70073, true, false});
    return presses;
  };
  int presses = 0;
  // Up to 40 rounds, each waiting at least 100 ms, give the hooks time to be installed before the
  // count is checked.
  for (int i = 0; i < 40 && presses == 0; ++i) {
    send_fence();
    presses = fence_seen();
  }
  ASSERT_EQ(presses, 1);
  // A second fence confirms that exactly one press is still reported, not just on the first round.
  send_fence();
  EXPECT_EQ(fence_seen(), 1);

  // The test expects that destroying a leaves no hook thread running.
  a.reset();
  EXPECT_FALSE(hook_thread_running());
}

}  // namespace
}  // namespace quolla::windows
