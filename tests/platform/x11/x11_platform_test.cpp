// The X11 input platform against an Xvfb of the test's own: screens, the cursor, and the hooks
// reporting what xdotool does as the local user while never reporting the program's injections.
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "quolla-core/platform/hook_state.hpp"
#include "quolla-core/platform/x11/x11_platform.hpp"
#include "support/eventually.hpp"
#include "support/xvfb.hpp"

namespace quolla::x11 {
namespace {

using namespace platform;
using test::run_command;

// Collects what the hooks report.
struct Reported {
  std::mutex lock;
  std::vector<HookEvent> events;

  std::shared_ptr<HookShared> shared() {
    return new_hook_shared([this](HookEvent e) {
      std::lock_guard guard(lock);
      events.push_back(std::move(e));
    });
  }
  bool has(const HookEvent& e) {
    std::lock_guard guard(lock);
    return std::find(events.begin(), events.end(), e) != events.end();
  }
  template <class T>
  std::vector<T> all() {
    std::lock_guard guard(lock);
    std::vector<T> out;
    for (const auto& e : events)
      if (auto* t = std::get_if<T>(&e)) out.push_back(*t);
    return out;
  }
};

// Xvfb has one output and takes no further monitors, so the screens are that one.
TEST(X11Platform, ListsTheMonitorAndMovesHidesAndShowsTheCursor) {
  test::Xvfb x("1280x480x24");
  ASSERT_FALSE(x.display().empty());
  auto p = make_x11_platform(x.display());
  auto screens = p->list_screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].id, "screen");
  EXPECT_EQ(screens[0].name, "Display 1");
  EXPECT_EQ(screens[0].width, 1280);
  EXPECT_EQ(screens[0].height, 480);
  EXPECT_NEAR(screens[0].scale, 1.0, 0.01);  // Xvfb gives its monitor 96 dots per inch
  EXPECT_EQ(p->input_permission(), PermissionState::granted);
  EXPECT_FALSE(p->edge_requires_motion());

  p->warp_cursor(900.4, 100.6);
  EXPECT_EQ(p->cursor_pos(), (CursorPos{900, 101}));
  p->hide_cursor();
  p->hide_cursor();  // again: parks again, still hidden
  EXPECT_EQ(p->cursor_pos(), (CursorPos{640, 240}));
  p->show_cursor(700, 50);
  EXPECT_EQ(p->cursor_pos(), (CursorPos{700, 50}));
}

TEST(X11Platform, CapsLockAndFullscreenAreReadFromTheDesktop) {
  test::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  auto p = make_x11_platform(x.display());
  EXPECT_FALSE(p->caps_lock_state());
  p->inject_input(inject::CapsLock{true});
  EXPECT_TRUE(test::eventually([&] { return p->caps_lock_state(); }));
  p->inject_input(inject::CapsLock{true});  // already on: stays on
  EXPECT_TRUE(p->caps_lock_state());
  p->inject_input(inject::CapsLock{false});
  EXPECT_TRUE(test::eventually([&] { return !p->caps_lock_state(); }));
  EXPECT_FALSE(p->fullscreen_active());  // no window manager, no active window
}

TEST(X11Platform, WithoutADisplayTheHooksFailWithTheReason) {
  auto p = make_x11_platform(":99999");
  EXPECT_EQ(p->input_permission(), PermissionState::denied);
  EXPECT_TRUE(p->list_screens().empty());
  p->hide_cursor();
  p->inject_input(inject::Key{true, 0x70004});
  Reported r;
  ASSERT_TRUE(p->start_hooks(r.shared()));
  ASSERT_TRUE(test::eventually([&] { return !r.all<hook::Failed>().empty(); }));
  EXPECT_NE(r.all<hook::Failed>().front().message.find(":99999"), std::string::npos);
}

TEST(X11Platform, HooksReportTheUsersInputButNotTheProgramsOwn) {
  test::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  auto p = make_x11_platform(x.display());
  Reported r;
  ASSERT_TRUE(p->start_hooks(r.shared()));
  ASSERT_TRUE(test::eventually([&] { return r.has(hook::Running{}); }));

  // The program's own key and click come first; the user's afterwards, so once those are seen
  // the program's would have been too.
  p->inject_input(inject::Key{true, 0x70005});  // B
  p->inject_input(inject::Key{false, 0x70005});
  p->inject_input(inject::Button{MouseButton::right, true});
  p->inject_input(inject::Button{MouseButton::right, false});
  p->inject_input(inject::Wheel{0, 1});
  p->inject_input(inject::MoveAbs{30, 30});
  p->warp_cursor(10, 10);  // motion is measured from here on
  ASSERT_EQ(run_command(x.display(), {"xdotool", "key", "a", "click", "1", "click", "5", "click", "8"}).status, 0);
  ASSERT_TRUE(test::eventually([&] { return r.has(hook::Button{MouseButton::x1, false}); }));
  // xdotool moves the pointer to a point by warping it, which no device reports; a relative move
  // goes through the device.
  ASSERT_EQ(run_command(x.display(), {"xdotool", "mousemove_relative", "--", "5", "-3"}).status, 0);
  ASSERT_TRUE(test::eventually([&] { return !r.all<hook::Motion>().empty(); }));

  EXPECT_EQ(r.all<hook::Key>(), (std::vector<hook::Key>{{0x70004, true, false}, {0x70004, false, false}}));
  EXPECT_EQ(r.all<hook::Button>(), (std::vector<hook::Button>{{MouseButton::left, true}, {MouseButton::left, false},
                                                              {MouseButton::x1, true}, {MouseButton::x1, false}}));
  EXPECT_EQ(r.all<hook::Wheel>(), (std::vector<hook::Wheel>{{0, -1, false}}));
  auto motion = r.all<hook::Motion>();
  EXPECT_EQ(motion.back(), (hook::Motion{15, 7, 5, -3}));
}

}  // namespace
}  // namespace quolla::x11
