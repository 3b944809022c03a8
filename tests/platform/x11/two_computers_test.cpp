// The program's main job end to end: two engines, each in a process of its own with its own X
// display and the X11 input platform, paired over loopback. The user's pointer pushed against
// A's right edge appears on B, keys typed on A reach a window on B, and moving back brings the
// cursor home. The test binary plays B itself, started again with the peer test selected.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/layout.hpp"
#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/platform/x11/x11_platform.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/spawn.hpp"
#include "support/xvfb.hpp"
#include "x11_test_window.hpp"

namespace quolla::x11 {
namespace {

using test::run_command;

constexpr const char* kPeerDisplay = "QUOLLA_TEST_PEER_DISPLAY";
constexpr const char* kPeerLeftIdentity = "QUOLLA_TEST_PEER_LEFT_IDENTITY";
constexpr double kWidth = 640;

// A left of B, both at the top.
void save_row_layout(const test::EngineFixture& e, const std::string& left, const std::string& right) {
  Layout layout;
  layout.rev = 1;
  layout.author = left;
  layout.positions[left] = Pos{0, 0};
  layout.positions[right] = Pos{kWidth, 0};
  ASSERT_TRUE(save_layout_file(config::layout_path(e.data_dir()), layout));
}

// B: trusts A (which dials), tells the parent its key and port on standard output, and runs
// until the parent closes its standard input.
TEST(X11TwoComputers, PeerProcess) {
  const char* display = std::getenv(kPeerDisplay);
  const char* left_identity = std::getenv(kPeerLeftIdentity);
  if (!display || !left_identity) GTEST_SKIP() << "run by TwoEnginesShareOneKeyboardAndMouse";
  test::EngineFixture b;
  b.platform_backend = make_x11_platform(display);
  b.allow_discovery = false;
  const auto kb = b.make_identity();
  const auto ka = load_identity(left_identity)->public_key;
  b.trust(ka, "Alpha", std::nullopt);
  save_row_layout(b, device_id(ka), device_id(kb));
  ASSERT_TRUE(b.start());
  std::cout << "peer " << crypto::base64_encode(kb) << " " << b.settings.network.port << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  b.shutdown();
}

// B's process, with a pipe each way.
class PeerProcess {
 public:
  PeerProcess(const std::string& display, const std::string& left_identity) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = test::spawn({.argv = {"/proc/self/exe", "--gtest_filter=X11TwoComputers.PeerProcess"},
                        .env = {{kPeerDisplay, display}, {kPeerLeftIdentity, left_identity}},
                        .in = in[0],
                        .out = out[1]});
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = ::fdopen(out[0], "r");
  }
  ~PeerProcess() {
    if (to_ >= 0) ::close(to_);  // B shuts down at the end of its input
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 1000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10'000);
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    if (from_) std::fclose(from_);
  }

  // The line that starts with "peer ", skipping the test runner's own.
  std::string peer_line() {
    char buf[512];
    while (from_ && std::fgets(buf, sizeof buf, from_))
      if (std::string line(buf); line.rfind("peer ", 0) == 0) return line;
    return {};
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  FILE* from_ = nullptr;
};

// Where xdotool says the pointer is.
std::pair<int, int> pointer_on(const std::string& display) {
  auto out = run_command(display, {"xdotool", "getmouselocation"}).out;
  int x = -1, y = -1;
  std::sscanf(out.c_str(), "x:%d y:%d", &x, &y);
  return {x, y};
}

TEST(X11TwoComputers, TwoEnginesShareOneKeyboardAndMouse) {
  test::Xvfb xa, xb;
  ASSERT_FALSE(xa.display().empty());
  ASSERT_FALSE(xb.display().empty());
  test::DesktopWindow window_b(xb.display());

  test::EngineFixture a;
  a.platform_backend = make_x11_platform(xa.display());
  a.allow_discovery = false;
  const auto ka = a.make_identity();
  PeerProcess peer(xb.display(), config::identity_path(a.data_dir()).string());
  auto line = peer.peer_line();
  ASSERT_FALSE(line.empty()) << "the peer process did not start";
  char key_text[128];
  unsigned port = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "peer %127s %u", key_text, &port), 2);
  auto key_bytes = crypto::base64_decode(key_text);
  ASSERT_TRUE(key_bytes);
  crypto::PublicKey kb;
  ASSERT_EQ(key_bytes->size(), kb.size());
  std::copy(key_bytes->begin(), key_bytes->end(), kb.begin());
  a.trust(kb, "Beta", "127.0.0.1:" + std::to_string(port));
  save_row_layout(a, device_id(ka), device_id(kb));
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(a.poll_state(
      [](const engine::AppState& s) {
        auto* p = test::other(s);
        return p && p->status == engine::PeerStatus::connected && p->version;
      },
      std::chrono::seconds(30)));

  auto on_a = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_command(xa.display(), args).status, 0);
  };
  ASSERT_TRUE(
      a.poll_state([](const engine::AppState& s) { return s.permissions.capture == engine::CaptureState::running; }));
  // The user pushes the pointer against A's right edge, at mid height.
  a.platform_backend->warp_cursor(kWidth - 20, 240);
  on_a({"mousemove_relative", "--", "40", "0"});
  ASSERT_TRUE(test::eventually(
      [&] {
        auto [x, y] = pointer_on(xb.display());
        return x >= 0 && x < 40 && y == 240;
      },
      std::chrono::seconds(20)))
      << "the pointer did not land on B";

  on_a({"key", "a"});
  EXPECT_TRUE(test::eventually([&] { return window_b.presses() == std::vector<int>{test::kKeycodeA}; }));

  // Back across B's left edge: the cursor comes home to A's right edge (while away it is parked
  // in the middle).
  auto home = [&] {
    auto [x, y] = pointer_on(xa.display());
    return x > kWidth - 60 && y == 240;
  };
  on_a({"mousemove_relative", "--", "-60", "0"});
  ASSERT_TRUE(test::eventually(home, std::chrono::seconds(20)))
      << "the cursor did not come home: it is at " << pointer_on(xa.display()).first << ","
      << pointer_on(xa.display()).second << " on A and " << pointer_on(xb.display()).first << ","
      << pointer_on(xb.display()).second << " on B";
  a.shutdown();
}

}  // namespace
}  // namespace quolla::x11
