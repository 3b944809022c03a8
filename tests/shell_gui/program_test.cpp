// The program itself on the private desktop: it starts on a data directory of its own, logs to
// its daily file, shows its window, takes over a second start's command line, and quits on
// SIGTERM; a start whose engine cannot start shows nothing; the web view's processes get none of
// its sockets.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "desktop_bus.hpp"
#include "gui_helpers.hpp"
#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/trust_store.hpp"
#include "shell/app/log_files.hpp"
#include "shell/gtk/page_view.hpp"
#include "support/engine_fixture.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

namespace quolla {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How long a start or an exit may take: a loaded machine under the sanitizers needs tens of seconds
// to start the program and its web view.
constexpr std::chrono::seconds kSlowStep = 60s;

std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// One run of the program in a folder, with QUOLLA_HOME set.
class Program {
 public:
  Program(const fs::path& home, const fs::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), QUOLLA_PROGRAM);
    pid_ = test::spawn(
        {.argv = std::move(args), .env = {{"QUOLLA_HOME", home.string()}, {"NO_COLOR", "1"}}, .cwd = cwd.string()});
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once the program has ended, or none after the time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && !status_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return status_;
  }
  void signal(int sig) { kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  // The processes it started (the web view's) that still run.
  std::string children() const {
    return shell_output("cat /proc/" + std::to_string(pid_) + "/task/*/children 2>/dev/null");
  }
  // Whether the page's web process runs.
  bool has_web_process() const {
    std::istringstream pids(children());
    std::string pid;
    while (pids >> pid)
      if (test::read_text("/proc/" + pid + "/comm").starts_with("WebKitWebProces")) return true;
    return false;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The processes a process started, and those they started, to the last generation.
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> out, parents{pid};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    std::istringstream children(shell_output("cat /proc/" + std::to_string(parent) + "/task/*/children 2>/dev/null"));
    for (pid_t child = 0; children >> child;) {
      out.push_back(child);
      parents.push_back(child);
    }
  }
  return out;
}

std::string process_name(pid_t pid) {
  auto name = test::read_text("/proc/" + std::to_string(pid) + "/comm");
  return name.substr(0, name.find('\n'));
}

// The sockets a process holds ("socket:[inode]"); none when its descriptors cannot be read.
std::optional<std::set<std::string>> sockets_of(pid_t pid) {
  std::error_code ec;
  fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
  if (ec) return std::nullopt;
  std::set<std::string> out;
  for (const auto& fd : fds) {
    const auto target = fs::read_symlink(fd.path(), ec).string();
    if (!ec && target.starts_with("socket:")) out.insert(target);
  }
  return out;
}

// The X window ids named exactly "Quolla" that are mapped.
std::string quolla_windows() { return shell_output("xdotool search --onlyvisible --name '^Quolla$' 2>/dev/null"); }

// The first visible window of the program, waiting up to `limit` for one; empty when none shows.
// Read once: a window manager reparenting the window can hide it from one search to the next.
std::string first_quolla_window(std::chrono::seconds limit = kSlowStep) {
  std::string id;
  test::spin_until(
      [&] {
        const auto all = quolla_windows();
        id = all.substr(0, all.find('\n'));
        return !id.empty();
      },
      limit);
  return id;
}

// Asks the window to close as a window manager's close button does.
void request_close(const std::string& window_id) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(window_id);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XCloseDisplay(display);
}

// Where a window and its frame lie on the screen, as the window manager placed them.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;       // the window itself
  int left = 0, right = 0, top = 0, bottom = 0;  // the frame around it (_NET_FRAME_EXTENTS)
  bool maximized = false, iconic = false;
};

// X properties of 32-bit items (cardinals or atoms) of a window.
std::vector<long> property_items(Display* display, Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32)
    out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
  if (data) XFree(data);
  return out;
}

std::optional<Placement> placement(const std::string& window_id) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  Window window = std::stoul(window_id), child = 0;
  Placement p;
  XWindowAttributes attributes{};
  bool ok = XGetWindowAttributes(display, window, &attributes) &&
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &p.x, &p.y, &child);
  p.width = attributes.width;
  p.height = attributes.height;
  if (auto e = property_items(display, window, "_NET_FRAME_EXTENTS"); e.size() == 4) {
    p.left = int(e[0]), p.right = int(e[1]), p.top = int(e[2]), p.bottom = int(e[3]);
  }
  int maximized = 0;
  for (long atom : property_items(display, window, "_NET_WM_STATE"))
    if (atom == long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)) ||
        atom == long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)))
      ++maximized;
  p.maximized = maximized == 2;
  auto state = property_items(display, window, "WM_STATE");
  p.iconic = !state.empty() && state[0] == IconicState;
  XCloseDisplay(display);
  if (!ok) return std::nullopt;
  return p;
}

// The program's windows that the window manager lists for the task bar (_NET_CLIENT_LIST): shown or
// minimized, but not hidden.
std::vector<std::string> task_bar_windows(pid_t pid) {
  std::vector<std::string> out;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return out;
  for (long window : property_items(display, DefaultRootWindow(display), "_NET_CLIENT_LIST")) {
    auto owner = property_items(display, Window(window), "_NET_WM_PID");
    if (!owner.empty() && owner[0] == pid) out.push_back(std::to_string(window));
  }
  XCloseDisplay(display);
  return out;
}

// openbox on the private display for the length of a test, with its default configuration: the
// title bar moves the window, its buttons (iconify, maximize, close, right to left) act on it and
// the grips of the bottom handle resize it.
class WindowManager {
 public:
  WindowManager() { pid_ = test::spawn({.argv = {"openbox", "--sm-disable"}, .out = test::kDevNull}); }
  // Killed when SIGTERM does not end it: openbox's handler only notes the signal, and one that
  // comes after its main loop looked and before it waits is acted on at the next X event or timer,
  // which after the last window has gone may never come.
  ~WindowManager() { test::stop_child(pid_); }
  pid_t pid() const { return pid_; }
  // Whether it manages the screen (it has announced itself on the root window).
  bool running() const {
    return test::spin_until(
        [] {
          Display* display = XOpenDisplay(nullptr);
          if (!display) return false;
          bool up = !property_items(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK").empty();
          XCloseDisplay(display);
          return up;
        },
        20s);
  }

 private:
  pid_t pid_ = -1;
};

// What a user does with the mouse, through xdotool on the private display.
void click_at(int x, int y) {
  shell_output("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1");
}
void drag(int x, int y, int dx, int dy) {
  shell_output("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 sleep 0.2" +
               " mousemove --sync " + std::to_string(x + dx / 2) + " " + std::to_string(y + dy / 2) + " sleep 0.2" +
               " mousemove --sync " + std::to_string(x + dx) + " " + std::to_string(y + dy) + " sleep 0.2 mouseup 1");
}

// The middle of a title bar button, counted from the right (0: close, 1: maximize, 2: iconify):
// openbox's buttons are squares 7 px lower than the title, 3 px apart, 4 px in from the right.
std::pair<int, int> title_button(const Placement& p, int from_right) {
  const int title = p.top - 1;  // below the frame's 1 px border
  const int size = title - 7;
  return {p.x + p.width - 4 - size / 2 - from_right * (size + 3), p.y - title / 2};
}

// A program's window once it is viewable on a screen without a window manager, and where it lies;
// none before the limit. Asked of the X server in this process, so that the window is seen in the
// first moments it is on screen: the windows are looked at again as soon as the server tells of one
// mapped or changed, and every 20 ms besides (a window may be told to be the program's after it is
// mapped). Looking without a pause kept the single-threaded server and a core so busy that on a
// loaded machine the program could not show its window within the limit.
struct OnScreen {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<OnScreen> viewable_window(pid_t pid, std::chrono::milliseconds limit) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  std::optional<OnScreen> found;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a{};
        auto owner = property_items(display, children[i], "_NET_WM_PID");
        if (!owner.empty() && owner[0] == pid && XGetWindowAttributes(display, children[i], &a) &&
            a.map_state == IsViewable && a.width > 1)
          found = OnScreen{children[i], a.x, a.y, a.width, a.height};
      }
      if (children) XFree(children);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (found || left.count() <= 0) break;
    if (XPending(display) == 0) {
      pollfd told{ConnectionNumber(display), POLLIN, 0};
      ::poll(&told, 1, static_cast<int>(std::min<std::chrono::milliseconds>(left, 20ms).count()));
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
  }
  XCloseDisplay(display);
  return found;
}

// How light the area is on screen now, from 0 (black) to 255 (white): the mean of a grid of its
// pixels' luma.
double lightness(const OnScreen& w) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), w.x, w.y, w.width, w.height);
  if (!shot) return -1;
  const int stride = gdk_pixbuf_get_rowstride(shot), step = gdk_pixbuf_get_n_channels(shot);
  const guint8* pixels = gdk_pixbuf_read_pixels(shot);
  double sum = 0;
  int n = 0;
  for (int y = 0; y < w.height; y += 8)
    for (int x = 0; x < w.width; x += 8) {
      const guint8* p = pixels + y * stride + x * step;
      sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      ++n;
    }
  g_object_unref(shot);
  return n ? sum / n : -1;
}

// The lightest of the frames the window shows from now for the span, and how many were seen.
std::pair<double, int> lightest_frame(const OnScreen& w, std::chrono::milliseconds span) {
  double lightest = -1;
  int frames = 0;
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    lightest = std::max(lightest, lightness(w));
    ++frames;
  }
  return {lightest, frames};
}

class ProgramTest : public testing::Test {
 protected:
  ProgramTest() {
    fs::create_directories(home);
    test::write_text(home / "settings.json", "{\"network\": {\"port\": " + std::to_string(test::free_loopback_port()) +
                                                 ", \"discovery\": false}}");
  }
  fs::path log_file() const { return home / "logs" / app::daily_log_name(std::chrono::system_clock::now()); }
  bool log_has(const std::string& text, std::chrono::milliseconds timeout = kSlowStep) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (test::read_text(log_file()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Whether the program says it runs, waited for; when it never does, with the log it wrote.
  testing::AssertionResult running() const {
    if (log_has("is running")) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the program never said it runs; its log:\n" << test::read_text(log_file());
  }

  // Closing goes to the tray, which a tray host shows.
  std::optional<test::TrayHost> tray_host{std::in_place};
  test::TempDir dir;
  fs::path home = dir / "home";
};

TEST_F(ProgramTest, RunsTakesOverASecondStartAndQuits) {
  Program first(home, dir.path(), {});
  ASSERT_TRUE(running());
  const auto id = first_quolla_window();
  ASSERT_FALSE(id.empty());
  auto geometry = shell_output("xdotool getwindowgeometry --shell " + id);
  int x = 0, y = 0, w = 0, h = 0;
  std::sscanf(geometry.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &x, &y, &w, &h);
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 740);
  test::spin_for(1500ms);  // let the page paint
  EXPECT_TRUE(test::save_screen_area(x, y, w, h, fs::path(QUOLLA_ARTIFACTS) / "program-window.png"));

  // A second start from another folder hands over its relative path and ends at once.
  test::TempDir elsewhere;
  test::write_text(elsewhere / "note.txt", "note");
  Program second(home, elsewhere.path(), {"--send", "note.txt", "--minimized"});
  EXPECT_EQ(second.wait(kSlowStep), 0);
  EXPECT_TRUE(log_has("started again, with 1 path(s) to send"));

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(kSlowStep), 0);
  auto log = test::read_text(log_file());
  EXPECT_EQ(log.find(" ERROR "), std::string::npos) << log;
  EXPECT_EQ(log.find("note.txt"), std::string::npos) << "arguments are never logged";
}

// Started hidden, the program makes no window and no web view, and so starts none of the web
// engine's processes, until the window is first shown.
TEST_F(ProgramTest, StartedHiddenItStartsNoWebProcessUntilTheWindowIsShown) {
  test::write_text(home / "settings.json", "{\"general\": {\"onboarded\": true}, \"network\": {\"port\": " +
                                               std::to_string(test::free_loopback_port()) + ", \"discovery\": false}}");
  const auto started = std::chrono::steady_clock::now();
  Program program(home, dir.path(), {"--minimized"});
  ASSERT_TRUE(running());
  // A web view starts the web engine's network process as it is made, so one made by the start
  // shows by now. What the start set off for later comes, on this machine as loaded as it is now,
  // within as long again as the start took; none of it may start a web process either.
  EXPECT_EQ(program.children(), "") << "at the start";
  const auto watch_until = std::chrono::steady_clock::now() +
                           std::max<std::chrono::steady_clock::duration>(std::chrono::steady_clock::now() - started, 3s);
  while (std::chrono::steady_clock::now() < watch_until && program.children().empty()) test::spin_for(100ms);
  EXPECT_EQ(program.children(), "") << "a web process started after the start";
  EXPECT_EQ(quolla_windows(), "");

  Program second(home, dir.path(), {});
  EXPECT_EQ(second.wait(kSlowStep), 0);
  EXPECT_FALSE(first_quolla_window().empty());
  EXPECT_NE(program.children(), "");
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(kSlowStep), 0);
}

// Nothing the program opens reaches the web view's processes. Connected to an engine of this test
// before its window first shows, the program holds its listener, a session and its X connections
// when the web view starts its processes; none of them may hold any of the program's sockets.
TEST_F(ProgramTest, TheWebViewsProcessesHoldNoneOfItsSockets) {
  const auto port = test::free_loopback_port();
  test::write_text(home / "settings.json", "{\"general\": {\"onboarded\": true}, \"network\": {\"port\": " +
                                               std::to_string(port) + ", \"discovery\": false}}");
  test::EngineFixture peer;
  peer.allow_discovery = false;
  auto identity = load_identity(config::identity_path(home));  // made here, the program's own
  ASSERT_TRUE(identity);
  peer.trust(identity->public_key, "Program", "127.0.0.1:" + std::to_string(port));
  auto trust = load_trust_store(config::peers_path(home));
  auto entry = new_trusted_peer(peer.make_identity(), "Peer", Os::linux);
  entry.last_address = "127.0.0.1:" + std::to_string(peer.settings.network.port);
  trust.peers[entry.id] = entry;
  ASSERT_TRUE(save_trust_store(trust, config::peers_path(home)));
  ASSERT_TRUE(peer.start());

  Program program(home, dir.path(), {"--minimized"});
  ASSERT_TRUE(peer.poll_state(test::other_connected, kSlowStep));
  Program second(home, dir.path(), {});  // shows the window, and with it the web view
  EXPECT_EQ(second.wait(kSlowStep), 0);
  const auto running = [&](const std::string& name) {
    auto all = descendants(program.pid());
    return std::any_of(all.begin(), all.end(), [&](pid_t p) { return process_name(p).starts_with(name); });
  };
  // Process names are cut to 15 bytes.
  ASSERT_TRUE(test::spin_until([&] { return running("WebKitWebProces") && running("WebKitNetworkPr"); }, kSlowStep))
      << "the web view started no processes";

  const auto own = sockets_of(program.pid());
  ASSERT_TRUE(own && !own->empty());
  for (pid_t child : descendants(program.pid())) {
    const auto held = sockets_of(child);
    if (!held && !fs::exists("/proc/" + std::to_string(child))) continue;  // it has ended since
    ASSERT_TRUE(held) << "cannot read the descriptors of " << process_name(child);
    for (const auto& socket : *held) EXPECT_FALSE(own->contains(socket)) << process_name(child) << " holds " << socket;
  }
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(kSlowStep), 0);
}

// Drawn in software, as on this display, the web process rasterizes on its own drawing threads:
// the rasterizer's pool of helper threads, one per core, costs more in waking up for the small
// frames the live pointer makes than it saves.
TEST_F(ProgramTest, TheWebProcessDrawsInSoftwareWithoutAPoolOfRasterizerThreads) {
  Program program(home, dir.path(), {});
  ASSERT_TRUE(running());
  const auto web_process_threads = [&] {
    std::string names;
    for (pid_t child : descendants(program.pid()))
      if (process_name(child).starts_with("WebKitWebProces"))
        names += shell_output("cat /proc/" + std::to_string(child) + "/task/*/comm 2>/dev/null");
    return names;
  };
  // Its compositor draws the first frame once the page is up.
  ASSERT_TRUE(
      test::spin_until([&] { return web_process_threads().find("Compositor") != std::string::npos; }, kSlowStep));
  test::spin_for(1500ms);
  const auto threads = web_process_threads();
  EXPECT_EQ(threads.find("llvmpipe"), std::string::npos) << threads;
  // Nor does it paint through llvmpipe when there is no GPU to paint with.
  if (!gtk::has_render_node()) EXPECT_EQ(threads.find("SkiaGPUWorker"), std::string::npos) << threads;
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(kSlowStep), 0);
}

TEST_F(ProgramTest, ClosingHidesTheWindowAndTheTrayQuits) {
  Program program(home, dir.path(), {});
  ASSERT_TRUE(running());
  const auto id = first_quolla_window();
  ASSERT_FALSE(id.empty());
  request_close(id);
  ASSERT_TRUE(test::spin_until([] { return quolla_windows().empty(); }, 10s));
  EXPECT_FALSE(program.wait(500ms)) << "closing to the tray leaves the program running";

  ASSERT_TRUE(test::spin_until([] { return test::click_tray_item("Quit Quolla"); }, 10s));
  EXPECT_EQ(program.wait(kSlowStep), 0);
}

TEST_F(ProgramTest, ClosingFollowsTheSettingsFileAsItIsThen) {
  Program program(home, dir.path(), {});
  ASSERT_TRUE(running());
  const auto id = first_quolla_window();
  ASSERT_FALSE(id.empty());
  // Told on disk, while it runs, that the window does not close to the tray: the close quits.
  test::write_text(home / "settings.json", "{\"general\": {\"closeToTray\": false}, \"network\": {\"port\": " +
                                               std::to_string(test::free_loopback_port()) + ", \"discovery\": false}}");
  request_close(id);
  EXPECT_EQ(program.wait(kSlowStep), 0);
}

TEST_F(ProgramTest, AnEngineThatCannotStartLeavesNothingBehind) {
  test::write_text(home / "identity.json", "{ not json");
  Program program(home, dir.path(), {});
  EXPECT_EQ(program.wait(kSlowStep), 1);
  EXPECT_NE(test::read_text(log_file()).find("Failed to setup app: identity file is corrupt"), std::string::npos)
      << test::read_text(log_file());
  EXPECT_TRUE(quolla_windows().empty());
}

TEST_F(ProgramTest, TheWindowManagersFrameMovesResizesMaximizesMinimizesAndCloses) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  Program program(home, dir.path(), {});
  const auto id = first_quolla_window();
  ASSERT_FALSE(id.empty());
  auto now = [&] { return placement(id).value_or(Placement{}); };
  ASSERT_TRUE(test::spin_until([&] { return now().top > 1; }, 10s)) << "the window has no title bar";
  test::spin_for(1s);  // let the page paint
  Placement start = now();

  drag(start.x + start.width / 2, start.y - start.top / 2, 60, 40);
  ASSERT_TRUE(test::spin_until([&] { return now().x == start.x + 60 && now().y == start.y + 40; }, 10s))
      << "moved to " << now().x << "," << now().y << " from " << start.x << "," << start.y;

  start = now();
  drag(start.x + start.width + start.right - 2, start.y + start.height + start.bottom - 2, 120, 90);
  // openbox may lag the pointer a little: the window grows towards it, by most of the way.
  ASSERT_TRUE(test::spin_until([&] { return now().width > 1160 && now().height > 785; }, 10s))
      << "resized to " << now().width << "×" << now().height;
  test::spin_for(500ms);
  const Placement resized = now();

  auto [max_x, max_y] = title_button(now(), 1);
  click_at(max_x, max_y);
  ASSERT_TRUE(test::spin_until([&] { return now().maximized; }, 10s));
  EXPECT_GT(now().width, resized.width);
  std::tie(max_x, max_y) = title_button(now(), 1);
  click_at(max_x, max_y);
  ASSERT_TRUE(test::spin_until([&] { return !now().maximized && now().width == resized.width; }, 10s));

  auto [min_x, min_y] = title_button(now(), 2);
  click_at(min_x, min_y);
  ASSERT_TRUE(test::spin_until([&] { return now().iconic; }, 10s));
  // A left click on the tray icon brings it back.
  ASSERT_TRUE(test::activate_tray_icon());
  ASSERT_TRUE(test::spin_until([&] { return !now().iconic && now().top > 1 && !quolla_windows().empty(); }, 20s));
  test::spin_for(1s);  // let the window manager finish restoring it

  auto [close_x, close_y] = title_button(now(), 0);
  click_at(close_x, close_y);
  ASSERT_TRUE(test::spin_until([] { return quolla_windows().empty(); }, 20s));
  EXPECT_FALSE(program.wait(500ms)) << "closing to the tray leaves the program running";
  ASSERT_TRUE(test::activate_tray_icon());
  ASSERT_TRUE(test::spin_until([] { return !quolla_windows().empty(); }, 20s));

  ASSERT_TRUE(test::click_tray_item("Quit Quolla"));
  EXPECT_EQ(program.wait(kSlowStep), 0);
}

TEST(WindowManagerTest, EndsEvenWhenItMissesItsSignal) {
  const auto start = std::chrono::steady_clock::now();
  {
    WindowManager wm;
    ASSERT_TRUE(wm.running());
    kill(wm.pid(), SIGSTOP);  // deaf to SIGTERM, as openbox is when the signal comes as it goes to wait
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

TEST_F(ProgramTest, ScreenshotsOfTheFramedWindowInBothThemes) {
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  for (const char* theme : {"light", "dark"}) {
    test::write_text(home / "settings.json",
                     std::string("{\"general\": {\"onboarded\": true, \"theme\": \"") + theme +
                         "\"}, \"network\": {\"port\": " + std::to_string(test::free_loopback_port()) +
                         ", \"discovery\": false}}");
    Program program(home, dir.path(), {});
    const auto id = first_quolla_window();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(test::spin_until([&] { return placement(id).value_or(Placement{}).top > 1; }, 10s));
    test::spin_for(8s);  // let the page paint, slow under the sanitizers
    auto p = *placement(id);
    EXPECT_TRUE(test::save_screen_area(p.x - p.left, p.y - p.top, p.width + p.left + p.right,
                                       p.height + p.top + p.bottom,
                                       fs::path(QUOLLA_ARTIFACTS) / (std::string("window-manager-") + theme + ".png")));
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(kSlowStep), 0);
  }
}

// In the dark theme the window is dark from its first frame: when the program starts, and when
// the window comes back after its page was released while it was hidden.
TEST_F(ProgramTest, TheDarkThemeIsDarkFromTheFirstFrame) {
  test::write_text(home / "settings.json",
                   "{\"general\": {\"onboarded\": true, \"theme\": \"dark\"}, "
                   "\"network\": {\"port\": " +
                       std::to_string(test::free_loopback_port()) + ", \"discovery\": false}}");
  Program program(home, dir.path(), {});
  auto shown = viewable_window(program.pid(), kSlowStep);
  ASSERT_TRUE(shown);
  // The page's canvas is 14 and its dark page about 20 on this scale; the desktop's window
  // colour and the view's white are above 230.
  auto [lightest, frames] = lightest_frame(*shown, 3s);
  EXPECT_LT(lightest, 80) << "in " << frames << " frames after the start";

  request_close(std::to_string(shown->id));
  ASSERT_TRUE(test::spin_until([&] { return !viewable_window(program.pid(), 0ms); }, 10s));
  ASSERT_TRUE(test::spin_until([&] { return !program.has_web_process(); }, kSlowStep)) << "the page was not released";
  ASSERT_TRUE(test::activate_tray_icon());
  shown = viewable_window(program.pid(), kSlowStep);
  ASSERT_TRUE(shown);
  std::tie(lightest, frames) = lightest_frame(*shown, 3s);
  EXPECT_LT(lightest, 80) << "in " << frames << " frames after a show of the released page";

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(kSlowStep), 0);
}

// Without a tray host (many desktops show no tray icons) nothing may leave the window out of
// reach: a hidden start and a close put it on the task bar minimized, and the log says once why.
// Once a tray host appears, closing hides the window to the tray again.
TEST_F(ProgramTest, WithoutATrayHostTheWindowIsMinimizedNotHidden) {
  tray_host.reset();
  WindowManager wm;
  ASSERT_TRUE(wm.running());
  test::write_text(home / "settings.json", "{\"general\": {\"onboarded\": true}, \"network\": {\"port\": " +
                                               std::to_string(test::free_loopback_port()) + ", \"discovery\": false}}");
  Program program(home, dir.path(), {"--minimized"});
  auto iconic = [](const std::string& id) { return placement(id).value_or(Placement{}).iconic; };
  std::string id;
  ASSERT_TRUE(test::spin_until(
      [&] {
        auto listed = task_bar_windows(program.pid());
        id = listed.empty() ? "" : listed.front();
        return !id.empty() && iconic(id);
      },
      kSlowStep))
      << "a hidden start is not on the task bar";
  EXPECT_FALSE(program.has_web_process()) << "the page loads only once the window is restored";
  auto tray_warnings = [&] {
    std::istringstream log(test::read_text(log_file()));
    int count = 0;
    for (std::string line; std::getline(log, line);)
      if (line.find(" WARN ") != std::string::npos && line.find("tray") != std::string::npos) ++count;
    return count;
  };
  EXPECT_EQ(tray_warnings(), 1);

  // Restored from the task bar, its page loads; closed, it is minimized again, not withdrawn.
  shell_output("xdotool windowactivate " + id);
  ASSERT_TRUE(test::spin_until([&] { return !iconic(id); }, 20s));
  EXPECT_TRUE(test::spin_until([&] { return program.has_web_process(); }, kSlowStep));
  request_close(id);
  ASSERT_TRUE(test::spin_until([&] { return iconic(id); }, 20s));
  EXPECT_EQ(task_bar_windows(program.pid()), std::vector<std::string>{id});

  // A tray host appears: the tray icon registers with it, and closing hides the window again.
  tray_host.emplace();
  ASSERT_TRUE(test::spin_until([&] { return !tray_host->registered().empty(); }, 20s));
  shell_output("xdotool windowactivate " + id);
  ASSERT_TRUE(test::spin_until([&] { return !iconic(id); }, 20s));
  request_close(id);
  ASSERT_TRUE(test::spin_until([&] { return task_bar_windows(program.pid()).empty(); }, 20s));
  EXPECT_FALSE(program.wait(500ms));
  EXPECT_EQ(tray_warnings(), 1);

  ASSERT_TRUE(test::click_tray_item("Quit Quolla"));
  EXPECT_EQ(program.wait(kSlowStep), 0);
}

}  // namespace
}  // namespace quolla
