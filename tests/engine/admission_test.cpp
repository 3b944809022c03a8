// Connections whose peers have proved nothing yet are bounded: handshakes in progress, and
// sessions of computers that are not paired.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "engine/raw_peer.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/net/handshake_door.hpp"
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

// Room for this many open files besides what the test needs otherwise.
void allow_open_files(rlim_t n) {
  rlimit r{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &r), 0);
  if (r.rlim_cur >= n) return;
  r.rlim_cur = std::min(n, r.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &r), 0);
  ASSERT_GE(r.rlim_cur, n) << "the hard limit on open files is too low for this test";
}

// Connects from the given loopback address and never starts the handshake.
asio::ip::tcp::socket silent_from(asio::io_context& io, const asio::ip::address_v4& from, std::uint16_t port) {
  asio::ip::tcp::socket s(io);
  s.open(asio::ip::tcp::v4());
  s.bind({from, 0});
  s.connect({asio::ip::address_v4::loopback(), port});
  return s;
}

asio::ip::address_v4 loopback_address(unsigned host) { return asio::ip::address_v4(0x7f000000u + host); }

// However many silent connections one address holds, only a few count against the door, and a
// computer at another address completes its handshake.
TEST(Admission, SilentConnectionsFromOneAddressKeepNobodyOut) {
  allow_open_files(2048 + 256);
  DebugLog log;
  EngineFixture a;
  a.allow_discovery = false;
  ASSERT_TRUE(a.start());
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> silent;
  for (int i = 0; i < 1000; ++i) silent.push_back(silent_from(io, loopback_address(1), a.handle().port()));
  RawPeer newcomer;
  EXPECT_TRUE(newcomer.connect_from(loopback_address(2), a.handle().port()));
  EXPECT_TRUE(closed_by_peer(silent.back(), 2s)) << "one address held more than its share";
  for (std::size_t i = 0; i < net::kMaxHandshakesPerSource; ++i)
    EXPECT_FALSE(closed_by_peer(silent[i], 0ms)) << "connection " << i;
  EXPECT_TRUE(log.lines.contains("too many handshakes in progress"));
}

// When silent connections from many addresses take every place, the oldest makes room for a
// newcomer; a connection that stays silent is closed after its deadline anyway.
TEST(Admission, TheOldestSilentConnectionMakesRoom) {
  DebugLog log;
  EngineFixture a;
  a.allow_discovery = false;
  ASSERT_TRUE(a.start());
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> silent;
  for (unsigned i = 0; i < net::kMaxHandshakes; ++i)
    silent.push_back(silent_from(io, loopback_address(10 + i), a.handle().port()));
  std::this_thread::sleep_for(100ms);  // all accepted before the newcomer
  RawPeer newcomer;
  EXPECT_TRUE(newcomer.connect_from(loopback_address(2), a.handle().port()));
  EXPECT_TRUE(closed_by_peer(silent[0], 2s)) << "the oldest silent connection stayed";
  EXPECT_FALSE(closed_by_peer(silent[1], 0ms));
  EXPECT_TRUE(log.lines.contains("to make room"));
  EXPECT_TRUE(closed_by_peer(silent[1], net::kFirstMessageDeadline + 2s)) << "silence past the deadline";
}

}  // namespace
}  // namespace quolla::engine
