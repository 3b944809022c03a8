// The program's main job end to end: two engines, each in a process of its own with its own X
// display, the X11 input platform and the X11 clipboard, paired over loopback, A on the left of
// B. The test binary plays B itself, started again with the peer test selected; B shares its
// clipboard on switching.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/layout.hpp"
#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/platform/x11/x11_clipboard.hpp"
#include "quolla-core/platform/x11/x11_platform.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/spawn.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"
#include "x11_test_window.hpp"

#include <X11/extensions/XTest.h>

namespace quolla::x11 {
namespace {

using test::run_command;

constexpr const char* kPeerDisplay = "QUOLLA_TEST_PEER_DISPLAY";
constexpr const char* kPeerLeftIdentity = "QUOLLA_TEST_PEER_LEFT_IDENTITY";
constexpr double kWidth = 640;
constexpr double kHeight = 480;

// A left of B, both at the top.
void save_row_layout(const test::EngineFixture& e, const std::string& left, const std::string& right) {
  Layout layout;
  layout.rev = 1;
  layout.author = left;
  layout.positions[left] = Pos{0, 0};
  layout.positions[right] = Pos{kWidth, 0};
  ASSERT_TRUE(save_layout_file(config::layout_path(e.data_dir()), layout));
}

// B's clipboard, telling the parent on standard output what each read found ("read " and the
// text or the files), so that it knows when B has noticed a copy. The engine takes the read up
// as it returns; what the user does next reaches B's engine later, through its session.
class ToldClipboard : public clipboard::ClipboardBackend {
 public:
  explicit ToldClipboard(std::shared_ptr<clipboard::ClipboardBackend> inner) : inner_(std::move(inner)) {}
  Result<std::optional<clipboard::ClipSnapshot>> read_contents(bool want_image) override {
    auto read = inner_->read_contents(want_image);
    if (read && *read) {
      const auto& snapshot = **read;
      std::string line = "read " + snapshot.text.value_or("");
      for (const auto& f : snapshot.files) line += " " + f.string();
      std::lock_guard guard(lock_);
      std::cout << line << std::endl;
    }
    return read;
  }
  Result<std::optional<std::uint64_t>> write_clipboard(const clipboard::ClipSnapshot& snapshot) override {
    return inner_->write_clipboard(snapshot);
  }
  Result<> write_clipboard_files(const std::vector<std::filesystem::path>& paths) override {
    return inner_->write_clipboard_files(paths);
  }
  void watch_clipboard(clipboard::ClipboardChangeCallback on_change) override {
    inner_->watch_clipboard(std::move(on_change));
  }

 private:
  std::shared_ptr<clipboard::ClipboardBackend> inner_;
  std::mutex lock_;
};

// B: trusts A (which dials), tells the parent its key and port on standard output, and runs
// until the parent closes its standard input.
TEST(X11TwoComputersPeer, Process) {
  const char* display = std::getenv(kPeerDisplay);
  const char* left_identity = std::getenv(kPeerLeftIdentity);
  if (!display || !left_identity) GTEST_SKIP() << "run by the X11TwoComputers tests";
  test::EngineFixture b;
  b.platform_backend = make_x11_platform(display);
  auto clipboard = X11Clipboard::open(display);
  ASSERT_TRUE(clipboard);
  b.clipboard_backend = std::make_shared<ToldClipboard>(*clipboard);
  b.settings.clipboard.mode = config::ClipboardMode::on_switch;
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
    pid_ = test::spawn({.argv = {"/proc/self/exe", "--gtest_filter=X11TwoComputersPeer.Process"},
                        .env = {{kPeerDisplay, display}, {kPeerLeftIdentity, left_identity}},
                        .in = in[0],
                        .out = out[1]});
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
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
    if (from_ >= 0) ::close(from_);
  }

  // The next line B writes that starts with prefix, skipping the others (the test runner's own);
  // empty when none comes in time.
  std::string line_starting(const std::string& prefix,
                            std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (auto end = read_.find('\n'); end != std::string::npos; end = read_.find('\n')) {
        std::string line = read_.substr(0, end);
        read_.erase(0, end + 1);
        if (line.rfind(prefix, 0) == 0) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
      pollfd readable{from_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return {};
      char buf[512];
      const auto n = ::read(from_, buf, sizeof buf);
      if (n <= 0) return {};
      read_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string read_;  // what B wrote that no line taken yet held
};

// Where xdotool says the pointer is.
std::pair<int, int> pointer_on(const std::string& display) {
  auto out = run_command(display, {"xdotool", "getmouselocation"}).out;
  int x = -1, y = -1;
  std::sscanf(out.c_str(), "x:%d y:%d", &x, &y);
  return {x, y};
}

// A (this process) connected to B with both hooks running, and the user's hands on either.
class X11TwoComputers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xa.display().empty());
    ASSERT_FALSE(xb.display().empty());
    window_b.emplace(xb.display());
    a.platform_backend = make_x11_platform(xa.display());
    auto clipboard = X11Clipboard::open(xa.display());
    ASSERT_TRUE(clipboard);
    a.clipboard_backend = *clipboard;
    a.settings.clipboard.mode = config::ClipboardMode::on_switch;
    a.allow_discovery = false;
  }
  void TearDown() override { a.shutdown(); }

  // Starts B, then A with the settings the test has chosen, and waits until they are connected.
  void connect() {
    const auto ka = a.make_identity();
    peer.emplace(xb.display(), config::identity_path(a.data_dir()).string());
    auto line = peer->line_starting("peer ");
    ASSERT_FALSE(line.empty()) << "the peer process did not start";
    char key_text[128];
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "peer %127s %u", key_text, &port), 2);
    auto key_bytes = crypto::base64_decode(key_text);
    ASSERT_TRUE(key_bytes);
    ASSERT_EQ(key_bytes->size(), b_key.size());
    std::copy(key_bytes->begin(), key_bytes->end(), b_key.begin());
    a.trust(b_key, "Beta", "127.0.0.1:" + std::to_string(port));
    save_row_layout(a, device_id(ka), device_id(b_key));
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(a.poll_state(
        [](const engine::AppState& s) {
          auto* p = test::other(s);
          return p && p->status == engine::PeerStatus::connected && p->version;
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(
        a.poll_state([](const engine::AppState& s) { return s.permissions.capture == engine::CaptureState::running; }));
  }

  static void xdotool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_command(display, args).status, 0);
  }
  void on_a(std::vector<std::string> args) { xdotool(xa.display(), std::move(args)); }
  void on_b(std::vector<std::string> args) { xdotool(xb.display(), std::move(args)); }

  bool a_controls_b() {
    return a
        .poll_state([](const engine::AppState& s) { return test::other(s) && test::other(s)->controlling; },
                    std::chrono::milliseconds(0))
        .has_value();
  }

  // The user pushes the pointer against A's right edge at mid height; it lands on B.
  ::testing::AssertionResult cross_to_b() {
    a.platform_backend->warp_cursor(kWidth - 20, 240);
    on_a({"mousemove_relative", "--", "40", "0"});
    if (test::eventually(
            [&] {
              auto [x, y] = pointer_on(xb.display());
              return x >= 0 && x < 40 && y == 240;
            },
            std::chrono::seconds(20)))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the pointer did not land on B";
  }

  // Back across B's left edge: the cursor comes home to A's right edge (while away it is parked
  // in the middle).
  ::testing::AssertionResult come_home() {
    on_a({"mousemove_relative", "--", "-60", "0"});
    if (test::eventually(
            [&] {
              auto [x, y] = pointer_on(xa.display());
              return x > kWidth - 60 && y == 240;
            },
            std::chrono::seconds(20)))
      return ::testing::AssertionSuccess();
    auto [ax, ay] = pointer_on(xa.display());
    auto [bx, by] = pointer_on(xb.display());
    return ::testing::AssertionFailure() << "the cursor did not come home: it is at " << ax << "," << ay << " on A and "
                                         << bx << "," << by << " on B";
  }

  std::string paste_on_a(const std::string& target) {
    return run_command(xa.display(), {"xclip", "-selection", "clipboard", "-o", "-t", target}).out;
  }
  // Another program on B copies; it stays behind as the owner until the next copy.
  void copy_on_b(const std::string& data, const std::string& target) {
    ASSERT_EQ(run_command(xb.display(), {"xclip", "-selection", "clipboard", "-i", "-t", target}, data, false).status,
              0);
  }

  test::Xvfb xa, xb;
  std::optional<test::DesktopWindow> window_b;
  test::EngineFixture a;
  std::optional<PeerProcess> peer;
  crypto::PublicKey b_key{};
};

TEST_F(X11TwoComputers, TwoEnginesShareOneKeyboardAndMouse) {
  connect();
  ASSERT_TRUE(cross_to_b());
  on_a({"key", "a"});
  EXPECT_TRUE(test::eventually([&] { return window_b->presses() == std::vector<int>{test::kKeycodeA}; }));
  ASSERT_TRUE(come_home());
}

// Copied on B while A drives it: text and files come to A when the pointer comes home, although
// clipboards travel only on switching. B notices its clipboard a moment after the copy; once it
// has, leaving B once brings the copy home.
TEST_F(X11TwoComputers, WhatIsCopiedOnTheDrivenComputerComesHomeOnLeaving) {
  connect();
  auto copied_comes_home = [&](const std::string& data, const std::string& target,
                               const std::string& expected) -> ::testing::AssertionResult {
    if (auto crossed = cross_to_b(); !crossed) return crossed;
    copy_on_b(data, target);
    std::string read;
    do read = peer->line_starting("read ");
    while (!read.empty() && read.find(expected) == std::string::npos);
    if (read.empty()) return ::testing::AssertionFailure() << "B did not read the copy";
    if (auto home = come_home(); !home) return home;
    if (!test::eventually([&] { return paste_on_a(target).find(expected) != std::string::npos; }))
      return ::testing::AssertionFailure() << "A's clipboard holds " << paste_on_a(target);
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(copied_comes_home("copied on beta", "UTF8_STRING", "copied on beta"));

  test::TempDir files;
  const auto note = files.path() / "note-from-beta.txt";
  std::ofstream(note) << "a file copied on beta";
  EXPECT_TRUE(copied_comes_home("file://" + note.string() + "\r\n", "text/uri-list", "note-from-beta.txt"));
}

// Being driven, B's user bumping the mouse by a pixel does not take control back: motion is
// measured from where A's last move left the pointer, not from where B's own user last had it.
// A real move still does.
TEST_F(X11TwoComputers, ANudgeOfTheDrivenMouseIsNotATakeover) {
  connect();
  ASSERT_TRUE(cross_to_b());
  // B's user moves far from where A left the pointer, and so takes control back.
  ASSERT_TRUE(test::eventually(
      [&] {
        on_b({"mousemove_relative", "--", "300", "100"});
        return a
            .poll_state([](const engine::AppState& s) { return test::other(s) && !test::other(s)->controlling; },
                        std::chrono::seconds(2))
            .has_value();
      },
      std::chrono::seconds(20)));

  ASSERT_TRUE(cross_to_b());
  on_a({"mousemove_relative", "--", "5", "0"});
  ASSERT_TRUE(test::eventually([&] { return pointer_on(xb.display()).first >= 5; }));
  on_b({"mousemove_relative", "--", "1", "0"});
  on_a({"key", "a"});
  EXPECT_TRUE(test::eventually([&] { return window_b->presses() == std::vector<int>{test::kKeycodeA}; }));
  EXPECT_TRUE(a_controls_b());

  on_b({"mousemove_relative", "--", "10", "0"});
  EXPECT_TRUE(a.poll_state([](const engine::AppState& s) { return test::other(s) && !test::other(s)->controlling; },
                           std::chrono::seconds(20)));
}

// While A drives B, what belongs to A's desktop reaches the window with the focus there, past the
// grab that keeps A's other keys from it, and never reaches B: the release of a key held as the
// pointer crossed, and a key the program does not know.
TEST_F(X11TwoComputers, KeysThatBelongHereReachThisDesktopWhileDrivingAPeer) {
  test::DesktopWindow window_a(xa.display());
  connect();
  ASSERT_EQ(run_command(xa.display(), {"xset", "r", "off"}).status, 0);
  on_a({"keydown", "b"});
  ASSERT_TRUE(window_a.wait_for_key(test::kKeycodeB, true));
  ASSERT_TRUE(cross_to_b());
  on_a({"keyup", "b"});
  EXPECT_TRUE(window_a.wait_for_key(test::kKeycodeB, false));

  on_a({"key", "XF86Calculator"});
  EXPECT_TRUE(window_a.wait_for_key(test::kKeycodeCalculator, true));
  EXPECT_TRUE(window_a.wait_for_key(test::kKeycodeCalculator, false));

  on_a({"key", "a"});
  EXPECT_TRUE(test::eventually([&] { return window_b->presses() == std::vector<int>{test::kKeycodeA}; }));
  EXPECT_EQ(window_a.presses(), std::vector<int>{});
  EXPECT_TRUE(a_controls_b());
}

// With media keys kept here, Play pressed on A while it drives B acts on A's desktop past the grab,
// never on B, and the grab holds again for the keys that follow. The key is held a moment, as a
// person holds it: the desktop gets it when it is let go.
TEST_F(X11TwoComputers, MediaKeysKeptHereActHereWhileDrivingAPeer) {
  test::DesktopWindow window_a(xa.display());
  a.settings.keyboard.forward_media_keys = false;
  connect();
  ASSERT_TRUE(cross_to_b());
  on_a({"keydown", "XF86AudioPlay", "sleep", "0.3", "keyup", "XF86AudioPlay"});
  EXPECT_TRUE(window_a.wait_for_key(test::kKeycodePlay, true));
  EXPECT_TRUE(window_a.wait_for_key(test::kKeycodePlay, false));

  on_a({"key", "a"});
  EXPECT_TRUE(test::eventually([&] { return window_b->presses() == std::vector<int>{test::kKeycodeA}; }));
  for (int key : window_a.presses()) EXPECT_NE(key, test::kKeycodeA);
  EXPECT_TRUE(a_controls_b());
}

// Another program holding the keyboard as the pointer crosses (an open menu) keeps the hooks
// from taking it: rather than let typing reach both computers, control comes home, and the hooks
// are reported running again.
TEST_F(X11TwoComputers, ControlComesHomeWhenAnotherProgramHoldsTheKeyboard) {
  test::DesktopWindow menu(xa.display());
  ASSERT_TRUE(menu.hold_keyboard());
  connect();
  auto controlling = [](bool away) {
    return [away](const engine::UiEvent& e) {
      auto* c = std::get_if<engine::ui::Controlling>(&e);
      return c && c->name.has_value() == away;
    };
  };
  a.platform_backend->warp_cursor(kWidth - 20, 240);
  on_a({"mousemove_relative", "--", "40", "0"});
  ASSERT_TRUE(a.wait_for_event(controlling(true), std::chrono::seconds(20)));
  EXPECT_TRUE(a.wait_for_event(controlling(false), std::chrono::seconds(20)));
  EXPECT_TRUE(a.poll_state([](const engine::AppState& s) {
    return s.permissions.capture == engine::CaptureState::running && test::other(s) && !test::other(s)->controlling;
  }));
  on_a({"key", "a"});
  EXPECT_TRUE(menu.wait_for_key(test::kKeycodeA, true));
  EXPECT_EQ(window_b->presses(), std::vector<int>{});
}

// A fast mouse on A while A drives B: not one move is lost. First 2,160 moves of one pixel at
// 1,000 a second, back and forth inside B's screen: B's pointer ends exactly where their sum puts
// it. Then bursts with a pause after each: a push far into B's top or bottom edge, and 249 moves of
// one pixel back out, which must end 249 pixels from that edge. At 1,000 moves a second the push
// opens the burst, as a mouse flung at the edge after a rest; at 8,000 it comes amid moves that
// the hooks read several at a time.
TEST_F(X11TwoComputers, EveryMoveOfAFastMouseReachesThePeer) {
  connect();
  ASSERT_TRUE(cross_to_b());
  const auto start = pointer_on(xb.display());
  auto mouse = Connection::open(xa.display());
  ASSERT_TRUE(mouse);
  auto next = std::chrono::steady_clock::now();
  auto move = [&](int dx, int dy, int count, int per_second) {
    for (int i = 0; i < count; ++i) {
      XTestFakeRelativeMotionEvent(mouse->get(), dx, dy, CurrentTime);
      XFlush(mouse->get());
      next += std::chrono::microseconds(1'000'000 / per_second);
      std::this_thread::sleep_until(next);
    }
  };
  struct Leg {
    int dx, dy, count;
  };
  constexpr Leg kLegs[] = {{1, 0, 200}, {-1, 0, 150}, {0, 1, 100}, {0, -1, 90}};
  for (int round = 0; round < 4; ++round)
    for (const auto& leg : kLegs) move(leg.dx, leg.dy, leg.count, 1000);
  const std::pair expected{start.first + 200, start.second + 40};
  EXPECT_TRUE(test::eventually([&] { return pointer_on(xb.display()) == expected; }, std::chrono::seconds(30)));
  const auto [x, y] = pointer_on(xb.display());
  ASSERT_EQ(std::pair(x, y), expected) << "B's pointer started at " << start.first << "," << start.second;

  struct Bursts {
    int per_second, lead;  // moves away from the edge before the push
  };
  for (const auto& [per_second, lead] : {Bursts{1000, 0}, Bursts{8000, 40}})
    for (int burst = 0; burst < 10; ++burst) {
      const int away = burst % 2 == 0 ? 1 : -1;  // from the top edge, or the bottom one
      const std::pair ends{x, away > 0 ? 249 : int(kHeight) - 1 - 249};
      move(0, away, lead, per_second);
      move(0, -1000 * away, 1, per_second);
      move(0, away, 249, per_second);
      next += std::chrono::milliseconds(150);
      std::this_thread::sleep_until(next);
      ASSERT_TRUE(test::eventually([&] { return pointer_on(xb.display()) == ends; }))
          << "burst " << burst << " at " << per_second << " moves a second ended at " << pointer_on(xb.display()).second
          << " instead of " << ends.second;
      next = std::chrono::steady_clock::now();
    }
  EXPECT_TRUE(a_controls_b());
}

// With switching allowed while a button is held, a drag begun on A crosses to B like any other
// motion: what is dragged on A stays where the pointer left A's screen while the pointer goes on
// across B, and the button comes up there.
TEST_F(X11TwoComputers, ADragCrossesTheEdgeWhenSwitchingWhileDraggingIsAllowed) {
  test::DesktopWindow window_a(xa.display());
  a.settings.switching.block_while_dragging = false;
  connect();
  a.platform_backend->warp_cursor(kWidth - 20, 240);
  on_a({"mousedown", "1"});
  ASSERT_TRUE(cross_to_b());
  const auto [x0, y0] = pointer_on(xb.display());
  const std::pair moved{x0 + 30, y0 + 25}, moved_on{x0 + 35, y0 + 25};
  on_a({"mousemove_relative", "--", "30", "25"});
  EXPECT_TRUE(test::eventually([&] { return pointer_on(xb.display()) == moved; }));
  EXPECT_TRUE(test::eventually([&] {
    auto [x, y] = pointer_on(xa.display());
    return x >= kWidth - 20 && y == 240;
  })) << "the drag on A was moved to "
      << pointer_on(xa.display()).first << "," << pointer_on(xa.display()).second;
  on_a({"mouseup", "1"});
  EXPECT_TRUE(window_a.wait_for_button(1, false));
  EXPECT_TRUE(a_controls_b());

  // Once the button is up the pointer is A's to take as usual.
  on_a({"mousemove_relative", "--", "5", "0"});
  EXPECT_TRUE(test::eventually([&] { return pointer_on(xb.display()) == moved_on; }));
}

}  // namespace
}  // namespace quolla::x11
