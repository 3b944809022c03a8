// The program's main job with the program itself: two copies, each on an X display of its own
// with a data directory of its own, paired beforehand and meeting over loopback. The pointer
// pushed against the left one's right edge lands on the right one, and text copied on the left
// is pasted on the right.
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
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/layout.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/config/trust_store.hpp"
#include "shell/app/log_files.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/spawn.hpp"
#include "support/xvfb.hpp"

namespace quolla {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::run_command;

// One computer: its display, data directory, runtime folder (so that each is the one instance
// of its user) and port.
struct Computer {
  Computer(const fs::path& root, std::string display, std::uint16_t port)
      : display(std::move(display)), home(root / "home"), runtime(root / "runtime"), port(port) {
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directories(home);
    test::write_text(config::settings_path(home),
                     R"({"general": {"onboarded": true}, "network": {"discovery": false, "port": )" +
                         std::to_string(port) + "}}");
    auto identity = load_identity(config::identity_path(home));  // made here, before the start
    if (!identity) throw std::runtime_error(identity.error().message);
    key = identity->public_key;
    id = device_id(key);
    // Never a broadcast from this test: the program must read discovery off.
    auto settings = config::load_settings(config::settings_path(home));
    if (settings.network.discovery || settings.network.port != port)
      throw std::runtime_error("settings.json not written");
  }
  // Trusts the other one, known at its loopback port.
  void trust(const Computer& other, const std::string& name) const {
    auto store = load_trust_store(config::peers_path(home));
    auto peer = new_trusted_peer(other.key, name, Os::linux);
    peer.last_address = "127.0.0.1:" + std::to_string(other.port);
    store.peers[peer.id] = std::move(peer);
    if (!save_trust_store(store, config::peers_path(home))) throw std::runtime_error("peers.json not saved");
  }
  void save_layout(const Layout& layout) const {
    if (!save_layout_file(config::layout_path(home), layout)) throw std::runtime_error("layout.json not saved");
  }
  bool log_has(const std::string& text) const {
    return test::read_text(home / "logs" / app::daily_log_name(std::chrono::system_clock::now())).find(text) !=
           std::string::npos;
  }
  std::string run(std::vector<std::string> argv, const std::string& input = "", bool capture = true) const {
    return run_command(display, std::move(argv), input, capture).out;
  }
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

  std::string display;
  fs::path home, runtime;
  std::uint16_t port;
  crypto::PublicKey key{};
  std::string id;
};

// The program running for one computer, quit with SIGTERM at the end.
class Running {
 public:
  explicit Running(const Computer& c)
      : pid_(test::spawn({.argv = {QUOLLA_PROGRAM},
                          .env = {{"DISPLAY", c.display},
                                  {"XDG_RUNTIME_DIR", c.runtime.string()},
                                  {"QUOLLA_HOME", c.home.string()},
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

TEST(TwoPrograms, ThePointerCrossesAndACopiedTextIsPastedOnTheOtherSide) {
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
  Computer left(dir / "left", left_display, left_port), right(dir / "right", right_display, right_port);
  left.trust(right, "Right");
  right.trust(left, "Left");
  // Left beside right, tops level; the author is the left one on both, so neither replaces it.
  Layout layout;
  layout.rev = 1;
  layout.author = left.id;
  layout.positions[left.id] = Pos{0, 0};
  layout.positions[right.id] = Pos{static_cast<double>(left.width()), 0};
  left.save_layout(layout);
  right.save_layout(layout);

  Running a(left), b(right);
  ASSERT_TRUE(a.started() && b.started());
  ASSERT_TRUE(test::eventually([&] { return left.log_has("is running") && right.log_has("is running"); }, 30s));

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
