// The program's main job with the program itself: two copies, each on an X display of its own
// with a data directory of its own, meeting over loopback. A user pairs them through their pages
// (the left one adds the right one by its address and types the code the right one shows),
// places them side by side in the arrangement, and then the pointer pushed against the left
// one's right edge lands on the right one, and text copied on the left is pasted on the right.
// The test reads and works the pages as assistive technology does, over the accessibility bus,
// and types with the display's keyboard.
//
// scripts/demo runs this test for a person to watch: QUOLLA_DEMO_DISPLAYS names the two displays
// to use (visible ones) in place of private ones, and QUOLLA_DEMO_HOLD keeps both programs
// running after the checks until the test is interrupted.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/settings.hpp"
#include "shell/app/log_files.hpp"
#include "support/a11y.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/spawn.hpp"
#include "support/xvfb.hpp"

namespace quolla {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace a11y = test::a11y;
using a11y::named;
using test::run_command;

// One computer: its name, display, data directory, runtime folder (so that each is the one
// instance of its user), cache folder (for the clipboard folder it cleans at start) and port.
struct Computer {
  Computer(const fs::path& root, std::string name, std::string display, std::uint16_t port)
      : name(std::move(name)),
        display(std::move(display)),
        home(root / "home"),
        runtime(root / "runtime"),
        cache(root / "cache"),
        port(port) {
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directories(home);
    test::write_text(config::settings_path(home), R"({"general": {"onboarded": true, "deviceName": ")" + this->name +
                                                      R"("}, "network": {"discovery": false, "port": )" +
                                                      std::to_string(port) + "}}");
    // Never a broadcast from this test: the program must read discovery off.
    auto settings = config::load_settings(config::settings_path(home));
    if (settings.network.discovery || settings.network.port != port)
      throw std::runtime_error("settings.json not written");
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
  std::string log() const {
    return test::read_text(home / "logs" / app::daily_log_name(std::chrono::system_clock::now()));
  }
  bool log_has(const std::string& text) const { return log().find(text) != std::string::npos; }
  std::string run(std::vector<std::string> argv, const std::string& input = "", bool capture = true) const {
    return run_command(display, std::move(argv), input, capture).out;
  }
  // Types text with this display's keyboard, into whatever has the focus.
  void type(const std::string& text) const { run({"xdotool", "type", "--delay", "30", text}); }
  std::pair<int, int> pointer() const {
    int x = -1, y = -1;
    std::sscanf(run({"xdotool", "getmouselocation"}).c_str(), "x:%d y:%d", &x, &y);
    return {x, y};
  }
  int width() const {
    int w = 0, h = 0;
    std::sscanf(run({"xdotool", "getdisplaygeometry"}).c_str(), "%d %d", &w, &h);
    return w;
  }

  std::string name;
  std::string display;
  fs::path home, runtime, cache;
  std::uint16_t port;
};

// The program running for one computer, quit with SIGTERM at the end. Its window is on the
// accessibility bus, where the test finds its page.
class Running {
 public:
  explicit Running(const Computer& c)
      : pid_(test::spawn({.argv = {QUOLLA_PROGRAM},
                          .env = {{"DISPLAY", c.display},
                                  {"XDG_RUNTIME_DIR", c.runtime.string()},
                                  {"QUOLLA_HOME", c.home.string()},
                                  {"XDG_CACHE_HOME", c.cache.string()},
                                  {"NO_AT_BRIDGE", "0"},
                                  {"NO_COLOR", "1"}}})) {}
  ~Running() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 1500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    if (kill(pid_, 0) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  bool ended() { return waitpid(pid_, nullptr, WNOHANG) == pid_; }

  // The first control of the page with this role and name, as the page shows it now.
  std::optional<a11y::Node> find(AtspiRole role, const a11y::NameTest& name) const {
    auto app = a11y::application(pid_);
    return app ? app->find(role, name) : std::nullopt;
  }
  // The same, waited for; the page of a program under sanitizers can take a while.
  std::optional<a11y::Node> wait(AtspiRole role, const a11y::NameTest& name) const {
    std::optional<a11y::Node> found;
    a11y::wait_until([&] { return (found = find(role, name)).has_value(); }, 40s);
    return found;
  }
  // The field with this name once it has the keyboard focus, which the page gives it when it
  // shows it.
  std::optional<a11y::Node> wait_focused(const std::string& name) const {
    std::optional<a11y::Node> field;
    a11y::wait_until([&] { return (field = find(ATSPI_ROLE_ENTRY, named(name))) && field->focused(); }, 40s);
    return field && field->focused() ? field : std::nullopt;
  }
  // The open dialog's title and text, for a failure's message.
  std::string dialog() const {
    auto shown = find(ATSPI_ROLE_DIALOG, a11y::any_name());
    return shown ? shown->name() + ": " + shown->description() : "no dialog";
  }
  // Presses the button with this name once it is there and enabled.
  bool press(const std::string& button) const {
    std::optional<a11y::Node> found;
    a11y::wait_until([&] { return (found = find(ATSPI_ROLE_PUSH_BUTTON, named(button))) && found->enabled(); }, 40s);
    return found && found->enabled() && found->press();
  }

 private:
  pid_t pid_ = -1;
};

// Two displays of this test's own, or the two the demo names.
std::pair<std::string, std::string> demo_displays() {
  const char* named = std::getenv("QUOLLA_DEMO_DISPLAYS");
  if (!named) return {};
  std::string both = named;
  auto comma = both.find(',');
  if (comma == std::string::npos) return {};
  return {both.substr(0, comma), both.substr(comma + 1)};
}

TEST(TwoPrograms, PairedThroughTheirPagesTheyShareThePointerAndTheClipboard) {
  auto [left_display, right_display] = demo_displays();
  std::optional<test::Xvfb> xa, xb;
  if (left_display.empty()) {
    xa.emplace();
    xb.emplace();
    left_display = xa->display();
    right_display = xb->display();
  }
  ASSERT_FALSE(left_display.empty() || right_display.empty());

  test::TempDir dir;
  // Two free ports, and not one port twice: a port is free again once asked for.
  const auto left_port = test::free_loopback_port();
  auto right_port = test::free_loopback_port();
  while (right_port == left_port) right_port = test::free_loopback_port();
  Computer left(dir / "left", "Left", left_display, left_port),
      right(dir / "right", "Right", right_display, right_port);

  Running a(left), b(right);
  ASSERT_TRUE(a.started() && b.started());
  ASSERT_TRUE(test::eventually([&] { return left.log_has("is running") && right.log_has("is running"); }, 60s))
      << "the left program's log:\n"
      << left.log() << "the right program's log:\n"
      << right.log();

  // On the left: "Add by IP", the right one's address, "Connect".
  ASSERT_TRUE(a.press("Add by IP"));
  auto field = a.wait_focused("IP address or host name");
  ASSERT_TRUE(field);
  left.type(right.address());
  // All of it before "Connect": the start of an address is an address too.
  ASSERT_TRUE(a11y::wait_until([&] { return field->text() == right.address(); }, 40s)) << field->text();
  ASSERT_TRUE(a.press("Connect"));

  // The right one shows the code; it is typed on the left.
  auto code = b.wait(ATSPI_ROLE_PARAGRAPH, a11y::name_starting("Pairing code "));
  ASSERT_TRUE(code) << "the right computer shows no pairing code";
  std::string digits;
  for (char c : code->name()) {
    if (c >= '0' && c <= '9') digits += c;
  }
  ASSERT_EQ(digits.size(), 6u) << code->name();
  ASSERT_TRUE(a.wait_focused("Digit 1 of 6")) << a.dialog();
  left.type(digits);

  // Each lists the other as a connected computer.
  EXPECT_TRUE(a.wait(ATSPI_ROLE_ARTICLE, named("Right, Connected"))) << "the left page shows " << a.dialog();
  ASSERT_TRUE(b.wait(ATSPI_ROLE_ARTICLE, named("Left, Connected"))) << "the right page shows " << b.dialog();

  // Pairing placed each one to the right of the other on its own side, and one of the two
  // arrangements won. Once the pairing dialog has gone, the user puts them as the displays stand,
  // this one first: Arrangement, "Reset", and "Reset" again to confirm.
  ASSERT_TRUE(a11y::wait_until([&] { return !a.find(ATSPI_ROLE_DIALOG, a11y::any_name()); }, 40s));
  ASSERT_TRUE(a.press("Arrangement"));
  ASSERT_TRUE(a.press("Reset"));
  auto confirm = a.wait(ATSPI_ROLE_DIALOG, named("Reset the arrangement?"));
  ASSERT_TRUE(confirm);
  auto reset = confirm->find(ATSPI_ROLE_PUSH_BUTTON, named("Reset"));
  ASSERT_TRUE(reset && reset->press());

  // The user pushes the pointer against the left screen's right edge, at mid height, until the
  // two have met and it goes over; once it has, no more pushing, which would move it on.
  const int edge = left.width(), mid = 240;
  const auto before = right.pointer();
  auto went_over = [&] { return right.pointer() != before; };
  ASSERT_TRUE(test::eventually(
      [&] {
        if (went_over()) return true;
        left.run({"xdotool", "mousemove", std::to_string(edge - 20), std::to_string(mid)});
        left.run({"xdotool", "mousemove_relative", "--", "40", "0"});
        return test::eventually(went_over, 3s);
      },
      60s))
      << "the pointer did not go over to the right screen";
  auto [x, y] = right.pointer();
  EXPECT_TRUE(x >= 0 && x < 40 && y == mid) << "it landed at " << x << "," << y;

  // Text copied on the left is there to paste on the right.
  const std::string text = "copied on the left at " + std::to_string(std::time(nullptr));
  left.run({"xclip", "-selection", "clipboard"}, text, false);
  EXPECT_TRUE(test::eventually(
      [&] {
        return right.run({"xclip", "-o", "-selection", "clipboard"}) == text;
      },
      20s))
      << "the copied text did not reach the right computer";

  if (std::getenv("QUOLLA_DEMO_HOLD")) {
    std::cout << "Both programs run: move the pointer across the edge between the two displays, copy and paste "
                 "between them. Press Ctrl+C to stop."
              << std::endl;
    while (!a.ended() && !b.ended()) std::this_thread::sleep_for(200ms);
  }
}

}  // namespace
}  // namespace quolla
