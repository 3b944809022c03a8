// Connections whose peers have proved nothing yet are bounded: handshakes in progress, and
// sessions of computers that are not paired.
#include <gtest/gtest.h>

#include <poll.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "engine/raw_peer.hpp"
#include "quolla-core/log.hpp"
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::RawPeer;

// Debug lines for the duration of a test.
struct DebugLog {
  DebugLog() { log::set_filter("warn,quolla_core=debug"); }
  ~DebugLog() { log::set_filter("warn,quolla=info,quolla_core=info"); }
  test::LogCapture lines;
};

TEST(Admission, AtMostEightUnpairedSessionsAtOnce) {
  DebugLog log;
  EngineFixture a;
  a.allow_discovery = false;
  ASSERT_TRUE(a.start());
  std::vector<std::unique_ptr<RawPeer>> strangers;
  for (int i = 0; i < 9; ++i) {
    strangers.push_back(std::make_unique<RawPeer>());
    ASSERT_TRUE(strangers.back()->connect(a.handle().port()));
  }
  EXPECT_TRUE(strangers[8]->closed()) << "the ninth stayed";
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(strangers[i]->closed(10ms)) << "stranger " << i;
  EXPECT_TRUE(log.lines.contains("too many unpaired connections"));

  strangers[0].reset();  // its session ends, which makes room
  auto next = std::make_unique<RawPeer>();
  bool admitted = false;
  for (int attempt = 0; attempt < 20 && !admitted; ++attempt) {
    next = std::make_unique<RawPeer>();
    ASSERT_TRUE(next->connect(a.handle().port()));
    admitted = !next->closed(200ms);
  }
  EXPECT_TRUE(admitted);
}

// Whether the other end closed the socket within the time limit.
bool closed_by_peer(asio::ip::tcp::socket& s, std::chrono::milliseconds limit) {
  pollfd p{s.native_handle(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte;
  asio::error_code ec;
  return s.read_some(asio::buffer(&byte, 1), ec) == 0 && ec;
}

TEST(Admission, AtMostSixtyFourHandshakesAtOnce) {
  DebugLog log;
  EngineFixture a;
  a.allow_discovery = false;
  ASSERT_TRUE(a.start());
  const asio::ip::tcp::endpoint engine{asio::ip::address_v4::loopback(), a.handle().port()};
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> silent;  // connect and never start the handshake
  for (int i = 0; i < 65; ++i) {
    silent.emplace_back(io);
    silent.back().connect(engine);
  }
  EXPECT_TRUE(closed_by_peer(silent[64], 2s)) << "the 65th was not refused";
  for (int i = 0; i < 64; ++i) EXPECT_FALSE(closed_by_peer(silent[i], 0ms)) << "connection " << i;
  EXPECT_TRUE(log.lines.contains("too many handshakes in progress"));

  silent[0].close();  // that handshake fails at once, which makes room
  bool handshook = false;
  for (int attempt = 0; attempt < 20 && !handshook; ++attempt) {
    RawPeer stranger;
    handshook = stranger.connect(a.handle().port()).has_value();
    if (!handshook) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(handshook);
}

}  // namespace
}  // namespace quolla::engine
