// The program itself on the private desktop: it starts on a data directory of its own, logs to
// its daily file, shows its window, takes over a second start's command line, and quits on
// SIGTERM; a start whose engine cannot start shows nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "desktop_bus.hpp"
#include "gui_helpers.hpp"
#include "shell/app/log_files.hpp"
#include "support/engine_fixture.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"

namespace quolla {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// The X window ids named exactly "Quolla" that are mapped.
std::string quolla_windows() { return shell_output("xdotool search --onlyvisible --name '^Quolla$' 2>/dev/null"); }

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

class ProgramTest : public testing::Test {
 protected:
  ProgramTest() {
    fs::create_directories(home);
    test::write_text(home / "settings.json", "{\"network\": {\"port\": " + std::to_string(test::free_loopback_port()) +
                                                 ", \"discovery\": false}}");
  }
  fs::path log_file() const { return home / "logs" / app::daily_log_name(std::chrono::system_clock::now()); }
  bool log_has(const std::string& text, std::chrono::milliseconds timeout = 20s) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (test::read_text(log_file()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  test::TempDir dir;
  fs::path home = dir / "home";
};

TEST_F(ProgramTest, RunsTakesOverASecondStartAndQuits) {
  Program first(home, dir.path(), {});
  ASSERT_TRUE(log_has("is running")) << test::read_text(log_file());
  ASSERT_TRUE(test::spin_until([] { return !quolla_windows().empty(); }, 20s));
  auto id = quolla_windows().substr(0, quolla_windows().find('\n'));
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
  EXPECT_EQ(second.wait(15s), 0);
  EXPECT_TRUE(log_has("started again, with 1 path(s) to send"));

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(15s), 0);
  auto log = test::read_text(log_file());
  EXPECT_EQ(log.find(" ERROR "), std::string::npos) << log;
  EXPECT_EQ(log.find("note.txt"), std::string::npos) << "arguments are never logged";
}

TEST_F(ProgramTest, ClosingHidesTheWindowAndTheTrayQuits) {
  Program program(home, dir.path(), {});
  ASSERT_TRUE(log_has("is running"));
  ASSERT_TRUE(test::spin_until([] { return !quolla_windows().empty(); }, 20s));
  request_close(quolla_windows().substr(0, quolla_windows().find('\n')));
  ASSERT_TRUE(test::spin_until([] { return quolla_windows().empty(); }, 10s));
  EXPECT_FALSE(program.wait(500ms)) << "closing to the tray leaves the program running";

  ASSERT_TRUE(test::spin_until([] { return test::click_tray_item("Quit Quolla"); }, 10s));
  EXPECT_EQ(program.wait(15s), 0);
}

TEST_F(ProgramTest, ClosingFollowsTheSettingsFileAsItIsThen) {
  Program program(home, dir.path(), {});
  ASSERT_TRUE(log_has("is running"));
  ASSERT_TRUE(test::spin_until([] { return !quolla_windows().empty(); }, 20s));
  // Told on disk, while it runs, that the window does not close to the tray: the close quits.
  test::write_text(home / "settings.json", "{\"general\": {\"closeToTray\": false}, \"network\": {\"port\": " +
                                               std::to_string(test::free_loopback_port()) + ", \"discovery\": false}}");
  request_close(quolla_windows().substr(0, quolla_windows().find('\n')));
  EXPECT_EQ(program.wait(15s), 0);
}

TEST_F(ProgramTest, AnEngineThatCannotStartLeavesNothingBehind) {
  test::write_text(home / "identity.json", "{ not json");
  Program program(home, dir.path(), {});
  EXPECT_EQ(program.wait(20s), 1);
  EXPECT_NE(test::read_text(log_file()).find("Failed to setup app: identity file is corrupt"), std::string::npos)
      << test::read_text(log_file());
  EXPECT_TRUE(quolla_windows().empty());
}

}  // namespace
}  // namespace quolla
