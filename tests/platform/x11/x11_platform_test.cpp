// The X11 input platform against an Xvfb of the test's own: screens, the cursor, and the hooks
// reporting what xdotool does as the local user while never reporting the program's injections.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include "quolla-core/platform/hook_state.hpp"
#include "quolla-core/platform/x11/input_hooks.hpp"
#include "quolla-core/platform/x11/x11_platform.hpp"

#include "quolla-core/platform/x11/x11_connection.hpp"
#include "support/engine_row.hpp"
#include "support/xvfb.hpp"
#include "x11_test_window.hpp"

namespace quolla::x11 {
namespace {

using namespace platform;
using test::run_command;

// Collects what the hooks report, and when. Declared before the platform or the hooks, so that it
// outlives their threads, which may still report after a test's last look.
struct Reported {
  std::mutex lock;
  std::vector<HookEvent> events;
  std::vector<std::chrono::steady_clock::time_point> times;  // of each event

  std::shared_ptr<HookShared> shared() {
    return new_hook_shared([this](HookEvent e) {
      const auto now = std::chrono::steady_clock::now();
      std::lock_guard guard(lock);
      events.push_back(std::move(e));
      times.push_back(now);
    });
  }
  bool has(const HookEvent& e) {
    std::lock_guard guard(lock);
    return std::find(events.begin(), events.end(), e) != events.end();
  }
  template <class T> std::vector<T> all() {
    std::lock_guard guard(lock);
    std::vector<T> out;
    for (const auto& e : events)
      if (auto* t = std::get_if<T>(&e)) out.push_back(*t);
    return out;
  }
  // When each report equal to e came, in order.
  std::vector<std::chrono::steady_clock::time_point> times_of(const HookEvent& e) {
    std::lock_guard guard(lock);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i] == e) out.push_back(times[i]);
    return out;
  }
};

const HotkeyEntry kLockHotkey{HotkeyAction::lock_to_screen, 0x7000F, true, true, false, false};  // Ctrl+Shift+L

TEST(X11Platform, WhileForwardingTheDesktopSeesNothingAndHotkeysAreAlwaysSwallowed) {
  test::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  test::DesktopWindow desktop(x.display());
  Reported r;
  auto p = make_x11_platform(x.display());
  auto shared = r.shared();
  set_hotkeys(*shared, std::span(&kLockHotkey, 1));
  ASSERT_TRUE(p->start_hooks(shared));
  ASSERT_TRUE(test::eventually([&] { return r.has(hook::Running{}); }));

  auto type = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_command(x.display(), args).status, 0);
  };
  type({"key", "a"});
  ASSERT_TRUE(test::eventually([&] { return r.has(hook::Key{0x70004, false, false}); }));
  EXPECT_EQ(desktop.presses(), std::vector<int>{test::kKeycodeA});

  // The passive grab takes a moment to be in place after the hooks start.
  ASSERT_TRUE(test::eventually([&] {
    type({"key", "ctrl+shift+l"});
    return r.has(hook::Hotkey{HotkeyAction::lock_to_screen});
  }));
  for (int key : desktop.presses()) EXPECT_NE(key, test::kKeycodeL);

  set_hook_forwarding(*shared, true);
  p->hide_cursor();
  ASSERT_TRUE(test::eventually([&] { return desktop.keyboard_grabbed(); }));
  type({"key", "b", "click", "1"});
  ASSERT_TRUE(test::eventually([&] { return r.has(hook::Button{MouseButton::left, false}); }));
  EXPECT_TRUE(r.has(hook::Key{0x70005, true, false}));
  EXPECT_EQ(desktop.presses(), std::vector<int>{});

  // A media key the engine keeps here while forwarding reaches the desktop past the grab, which
  // holds again after it.
  p->inject_input(inject::Key{true, 0xC00CD});
  p->inject_input(inject::Key{false, 0xC00CD});
  EXPECT_TRUE(desktop.wait_for_key(test::kKeycodePlay, true));
  EXPECT_TRUE(desktop.wait_for_key(test::kKeycodePlay, false));
  type({"key", "b"});
  ASSERT_TRUE(test::eventually([&] {
    auto keys = r.all<hook::Key>();
    return std::count(keys.begin(), keys.end(), hook::Key{0x70005, false, false}) == 2;
  }));
  EXPECT_EQ(desktop.presses(), std::vector<int>{});
  EXPECT_FALSE(r.has(hook::Key{0xC00CD, true, false}));

  set_hook_forwarding(*shared, false);
  p->show_cursor(100, 100);
  ASSERT_TRUE(test::eventually([&] { return !desktop.keyboard_grabbed(); }));
  type({"key", "b"});
  auto b_presses = [&] {
    auto keys = r.all<hook::Key>();
    return std::count(keys.begin(), keys.end(), hook::Key{0x70005, true, false});
  };
  ASSERT_TRUE(test::eventually([&] { return b_presses() == 3; }));
  EXPECT_TRUE(test::eventually([&] { return desktop.presses() == std::vector<int>{test::kKeycodeB}; }));
}

// Whether another client holds the passive grab of the key with those modifiers on the root
// window: the test's own grab of it is then refused.
bool key_grabbed_elsewhere(const std::string& display, int keycode, unsigned modifiers) {
  static std::atomic<Display*> probe{nullptr};
  static std::atomic<bool> refused{false};
  auto conn = *Connection::open(display);
  probe = conn.get();
  refused = false;
  auto previous = XSetErrorHandler([](Display* d, XErrorEvent* e) {
    if (d == probe && e->error_code == BadAccess) refused = true;
    return 0;
  });
  XGrabKey(conn.get(), keycode, modifiers, DefaultRootWindow(conn.get()), False, GrabModeAsync, GrabModeAsync);
  XSync(conn.get(), False);
  XSetErrorHandler(previous);
  return refused;
}

// Hotkeys changed while the hooks run are taken up at once, with nothing typed to wake the hooks:
// the next press of the new hotkey is swallowed.
TEST(X11Platform, HotkeysChangedWhileTheHooksRunAreTakenAtOnce) {
  test::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  test::DesktopWindow desktop(x.display());
  Reported r;
  auto p = make_x11_platform(x.display());
  auto shared = r.shared();
  ASSERT_TRUE(p->start_hooks(shared));
  ASSERT_TRUE(test::eventually([&] { return r.has(hook::Running{}); }));

  set_hotkeys(*shared, std::span(&kLockHotkey, 1));
  p->hotkeys_changed();
  // The hooks grab the key with each combination of the lock keys, in one go. A probe that comes
  // first holds its combination for a moment and may keep the hooks from it; so two are probed in
  // turn (whichever the hooks did not lose is seen), and never the one typed below.
  int probes = 0;
  ASSERT_TRUE(test::eventually([&] {
    const unsigned locks = probes++ % 2 ? Mod2Mask : LockMask | Mod2Mask;
    return key_grabbed_elsewhere(x.display(), test::kKeycodeL, ControlMask | ShiftMask | locks);
  }));
  // Once the A that follows is seen, an L would have been.
  ASSERT_EQ(run_command(x.display(), {"xdotool", "key", "ctrl+shift+l", "key", "a"}).status, 0);
  std::vector<int> seen;
  ASSERT_TRUE(test::eventually([&] {
    for (int key : desktop.presses()) seen.push_back(key);
    return std::find(seen.begin(), seen.end(), test::kKeycodeA) != seen.end();
  }));
  EXPECT_EQ(std::count(seen.begin(), seen.end(), test::kKeycodeL), 0);
  // The desktop may see the A before the hooks' thread, held up on a loaded machine, reports.
  EXPECT_TRUE(test::eventually([&] { return r.has(hook::Hotkey{HotkeyAction::lock_to_screen}); }));
}

// A monitor declared on the Xvfb screen, as a desktop's display settings split a screen: the first
// declared takes the screen's one output, the others none.
struct DeclaredMonitor {
  const char* name;
  int x, y, width, height, mm_width;
  bool primary;
};

void declare_monitors(const std::string& display, const std::vector<DeclaredMonitor>& monitors) {
  if (monitors.empty()) return;
  auto conn = *Connection::open(display);
  Display* d = conn.get();
  XRRScreenResources* resources = XRRGetScreenResources(d, DefaultRootWindow(d));
  ASSERT_TRUE(resources && resources->noutput == 1);
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    XRRMonitorInfo* info = XRRAllocateMonitor(d, i == 0 ? 1 : 0);
    info->name = conn.atom(m.name);
    info->primary = m.primary;
    info->x = m.x;
    info->y = m.y;
    info->width = m.width;
    info->height = m.height;
    info->mwidth = m.mm_width;
    info->mheight = m.mm_width * m.height / m.width;
    if (i == 0) info->outputs[0] = resources->outputs[0];
    XRRSetMonitor(d, DefaultRootWindow(d), info);
    XFree(info);
  }
  XRRFreeScreenResources(resources);
  XSync(d, False);
}

// The desktop's resources, as its settings daemon or xrdb sets them.
void set_resources(const std::string& display, const std::string& resources) {
  if (resources.empty()) return;
  auto conn = *Connection::open(display);
  XChangeProperty(conn.get(), DefaultRootWindow(conn.get()), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
  XSync(conn.get(), False);
}

// Each layout's screens, primary first and then left to right, named by the server's order; the
// cursor moved onto each, parked at the first one's centre while hidden and put back on showing.
// When the server flags no screen primary the first it lists is. The scale is the desktop's
// (Xft.dpi over 96), the same on every monitor whatever size each gives (960 pixels over 127 mm
// would be 192 dots per inch); 1 when the desktop does not say.
TEST(X11Platform, ListsTheMonitorsAndMovesHidesAndShowsTheCursorOnEach) {
  struct Layout {
    const char* name;
    std::string screen;
    std::vector<std::string> options;
    std::vector<DeclaredMonitor> monitors;
    std::string resources;
    std::vector<Screen> expected;
  };
  const Layout layouts[] = {
      {"one output", "1280x480x24", {}, {}, {}, {{"screen", "Display 1", 0, 0, 1280, 480, 1.0, true}}},
      {"split, the right one primary",
       "1920x600x24",
       {},
       {{"LEFT", 0, 0, 960, 600, 254, false}, {"RIGHT", 960, 100, 960, 500, 127, true}},
       "Xft.antialias:\t1\nXft.dpi:\t144\n",
       {{"RIGHT", "Display 1", 960, 100, 960, 500, 1.5, true}, {"LEFT", "Display 2", 0, 0, 960, 600, 1.5, false}}},
      {"split, none primary",
       "1920x600x24",
       {},
       {{"RIGHT", 960, 0, 960, 600, 254, false}, {"LEFT", 0, 0, 960, 600, 127, false}},
       "Xcursor.size: 24\n",
       {{"RIGHT", "Display 1", 960, 0, 960, 600, 1.0, true}, {"LEFT", "Display 2", 0, 0, 960, 600, 1.0, false}}},
      {"no RandR: the whole screen",
       "800x600x24",
       {"-extension", "RANDR", "-dpi", "96"},
       {},
       "Xft.dpi: 192\n",
       {{"root", "Display 1", 0, 0, 800, 600, 2.0, true}}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    test::Xvfb x(layout.screen, layout.options);
    ASSERT_FALSE(x.display().empty());
    declare_monitors(x.display(), layout.monitors);
    set_resources(x.display(), layout.resources);
    auto p = make_x11_platform(x.display());
    auto screens = p->list_screens();
    ASSERT_EQ(screens.size(), layout.expected.size());
    for (std::size_t i = 0; i < screens.size(); ++i) {
      auto want = layout.expected[i];
      EXPECT_NEAR(screens[i].scale, want.scale, 0.01);
      want.scale = screens[i].scale;
      EXPECT_EQ(screens[i], want) << i;
    }
    EXPECT_EQ(p->input_permission(), PermissionState::granted);
    EXPECT_FALSE(p->edge_requires_motion());

    for (const auto& s : screens) {
      p->warp_cursor(s.x + s.width - 10.4, s.y + 20.6);
      EXPECT_EQ(p->cursor_pos(), (CursorPos{s.x + s.width - 10, s.y + 21})) << s.id;
    }
    const auto& park = screens.front();
    p->hide_cursor();
    p->hide_cursor();  // again: parks again, still hidden
    EXPECT_EQ(p->cursor_pos(), (CursorPos{park.x + park.width / 2, park.y + park.height / 2}));
    const auto& last = screens.back();
    p->show_cursor(last.x + 5, last.y + 7);
    EXPECT_EQ(p->cursor_pos(), (CursorPos{last.x + 5, last.y + 7}));
  }
}

// The engine asks for the screens every two seconds: they are read from the server again only
// once it has told of a change, so an unchanged desktop costs no round trip (here the server is
// held by another client, and the answer comes all the same). A declared monitor and a new scale
// are seen at the next asking.
TEST(X11Platform, ScreensAreReadAgainOnlyAfterTheServerToldOfAChange) {
  test::Xvfb x("1920x600x24");
  ASSERT_FALSE(x.display().empty());
  auto p = make_x11_platform(x.display());
  const auto first = p->list_screens();
  ASSERT_EQ(first.size(), 1u);

  auto holder = *Connection::open(x.display());
  XGrabServer(holder.get());
  XSync(holder.get(), False);
  auto asked = std::async(std::launch::async, [&] { return p->list_screens(); });
  const bool answered = asked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  XUngrabServer(holder.get());
  XSync(holder.get(), False);
  EXPECT_TRUE(answered) << "the screens were asked of a server held by another client";
  EXPECT_EQ(asked.get(), first);

  declare_monitors(x.display(), {{"LEFT", 0, 0, 960, 600, 254, true}, {"RIGHT", 960, 0, 960, 600, 254, false}});
  EXPECT_TRUE(test::eventually([&] { return p->list_screens().size() == 2; }));
  set_resources(x.display(), "Xft.dpi: 192\n");
  EXPECT_TRUE(test::eventually([&] { return p->list_screens().front().scale == 2.0; }));
}

TEST(X11Platform, CapsLockAndFullScreenAreReadFromTheDesktop) {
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

  // What a window manager says of a full-screen window, said by the test.
  auto conn = *Connection::open(x.display());
  Display* d = conn.get();
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  long active = long(w);
  XChangeProperty(d, DefaultRootWindow(d), conn.atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&active), 1);
  long states[] = {long(conn.atom("_NET_WM_STATE_ABOVE")), long(conn.atom("_NET_WM_STATE_FULLSCREEN"))};
  XChangeProperty(d, w, conn.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 2);
  XSync(d, False);
  EXPECT_TRUE(p->fullscreen_active());
  XChangeProperty(d, w, conn.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 1);
  XSync(d, False);
  EXPECT_FALSE(p->fullscreen_active());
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

// Made when no descriptor is left for their wake-up, the hooks fail to start with the system's
// reason: a thread that could not be woken could never be stopped, and ending the hooks would
// wait for it for ever.
TEST(X11Platform, WithoutTheirWakeUpTheHooksFailWithTheReason) {
  test::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  OwnInjections own;
  LastPointer last;
  Reported r;
  std::optional<InputHooks> hooks;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup takes the lowest free descriptor: every one below it is taken.
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  hooks.emplace(x.display(), own, last);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  hooks->start(r.shared());
  ASSERT_TRUE(test::eventually([&] { return !r.all<hook::Failed>().empty() || r.has(hook::Running{}); }));
  ASSERT_FALSE(r.all<hook::Failed>().empty()) << "the hooks ran without a wake-up";
  EXPECT_NE(r.all<hook::Failed>().front().message.find("Too many open files"), std::string::npos)
      << r.all<hook::Failed>().front().message;
}

// A key held on this desktop repeats as the desktop's windows see it repeat, from the keyboard's
// delay on at its interval, and no more once it is released. The rate is the one set after the
// hooks started (200 ms, then 50 a second), not the server's own (660 ms, then 25 a second).
TEST(X11Platform, AHeldKeyRepeatsAtTheKeyboardsRate) {
  using namespace std::chrono_literals;
  test::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  Reported r;
  auto p = make_x11_platform(x.display());
  ASSERT_TRUE(p->start_hooks(r.shared()));
  ASSERT_TRUE(test::eventually([&] { return r.has(hook::Running{}); }));
  constexpr auto kDelay = 200ms, kInterval = 20ms;
  ASSERT_EQ(run_command(x.display(), {"xset", "r", "rate", "200", "50"}).status, 0);

  const hook::Key a_press{0x70004, true, false}, a_repeat{0x70004, true, true};
  const auto before_press = std::chrono::steady_clock::now();
  ASSERT_EQ(run_command(x.display(), {"xdotool", "keydown", "a"}).status, 0);
  constexpr std::size_t kRepeats = 20;
  EXPECT_TRUE(test::eventually([&] { return r.times_of(a_repeat).size() >= kRepeats; }));
  // Time enough after the release for a repeat that went on to show.
  ASSERT_EQ(run_command(x.display(), {"xdotool", "keyup", "a", "sleep", "0.3", "key", "b"}).status, 0);
  ASSERT_TRUE(test::eventually([&] { return r.has(hook::Key{0x70005, false, false}); }));
  auto keys = r.all<hook::Key>();
  EXPECT_EQ(keys.front(), a_press);
  auto released = std::find(keys.begin(), keys.end(), hook::Key{0x70004, false, false});
  ASSERT_NE(released, keys.end());
  EXPECT_EQ(std::count(released, keys.end(), a_repeat), 0);

  // A hook thread held up on a loaded machine repeats late, never early: no repeat comes before
  // it is due, counted from the moment before the key went down (the press's own report may come
  // late, held up with the thread, while the repeats after it come on time). Most come an
  // interval apart, however late a few are.
  const auto pressed = r.times_of(a_press).at(0);
  const auto repeats = r.times_of(a_repeat);
  ASSERT_GE(repeats.size(), kRepeats);
  for (std::size_t k = 0; k < kRepeats; ++k)
    EXPECT_GE(repeats[k] - before_press, kDelay + k * kInterval - 5ms) << "repeat " << k << " came early";
  EXPECT_LT(repeats[0] - pressed, kDelay + 300ms) << "the first repeat came far later than the delay";
  std::vector<std::chrono::steady_clock::duration> gaps;
  for (std::size_t k = 1; k < kRepeats; ++k) gaps.push_back(repeats[k] - repeats[k - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  const auto median = gaps[gaps.size() / 2];
  EXPECT_GE(median, kInterval - 8ms);
  EXPECT_LE(median, kInterval + 15ms);
}

// In a Wayland session the X server seen through $DISPLAY serves only the programs that still
// speak X11: the hooks say so rather than run blind.
TEST(X11Platform, InAWaylandSessionTheHooksFailWithTheReason) {
  test::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  struct Session {
    const char* type;
    const char* wayland_display;
    bool wayland;
  };
  const Session sessions[] = {{"wayland", nullptr, true}, {nullptr, "wayland-0", true}, {"x11", "wayland-0", false}};
  struct SavedEnv {
    const char* name;
    std::optional<std::string> value;
    explicit SavedEnv(const char* n) : name(n) {
      if (const char* v = std::getenv(n)) value = v;
    }
    ~SavedEnv() { value ? (void)setenv(name, value->c_str(), 1) : (void)unsetenv(name); }
    void set(const char* v) const { v ? (void)setenv(name, v, 1) : (void)unsetenv(name); }
  };
  const SavedEnv display("DISPLAY"), type("XDG_SESSION_TYPE"), wayland_display("WAYLAND_DISPLAY");
  display.set(x.display().c_str());
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.wayland ? "wayland" : "x11");
    type.set(session.type);
    wayland_display.set(session.wayland_display);
    Reported r;
    auto p = make_x11_platform();
    ASSERT_TRUE(p->start_hooks(r.shared()));
    ASSERT_TRUE(test::eventually([&] { return r.has(hook::Running{}) || !r.all<hook::Failed>().empty(); }));
    if (session.wayland) {
      ASSERT_EQ(r.all<hook::Failed>().size(), 1u);
      EXPECT_NE(r.all<hook::Failed>().front().message.find("Wayland session"), std::string::npos);
      EXPECT_FALSE(r.has(hook::Running{}));
    } else {
      EXPECT_TRUE(r.all<hook::Failed>().empty());
    }
  }
  // A display named outright is an X server's own, whatever the session.
  type.set("wayland");
  Reported r;
  auto p = make_x11_platform(x.display());
  ASSERT_TRUE(p->start_hooks(r.shared()));
  EXPECT_TRUE(test::eventually([&] { return r.has(hook::Running{}); }));
}

TEST(X11Platform, HooksReportTheUsersInputButNotTheProgramsOwn) {
  test::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  Reported r;
  auto p = make_x11_platform(x.display());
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
  EXPECT_EQ(r.all<hook::Button>(), (std::vector<hook::Button>{{MouseButton::left, true},
                                                              {MouseButton::left, false},
                                                              {MouseButton::x1, true},
                                                              {MouseButton::x1, false}}));
  EXPECT_EQ(r.all<hook::Wheel>(), (std::vector<hook::Wheel>{{0, -1, false}}));
  auto motion = r.all<hook::Motion>();
  EXPECT_EQ(motion.back(), (hook::Motion{15, 7, 5, -3}));
}

}  // namespace
}  // namespace quolla::x11
