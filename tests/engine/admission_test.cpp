// Connections whose peers have proved nothing yet are bounded: handshakes in progress, and
// sessions of computers that are not paired.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <thread>

#include <fmt/format.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "engine/attackers.hpp"
#include "engine/raw_peer.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/net/handshake_door.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/log_capture.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::loopback_address;
using test::RawPeer;
using test::silent_from;
using test::spoken_from;

// Debug lines for the duration of a test.
struct DebugLog {
  DebugLog() { log::set_filter("warn,quolla_core=debug"); }
  ~DebugLog() { log::set_filter("warn,quolla=info,quolla_core=info"); }
  test::LogCapture lines;
};

// Strangers with full sessions: `each` from each of the addresses 127.0.0.first.., in turn.
std::vector<std::unique_ptr<RawPeer>> strangers_from(unsigned first, unsigned addresses, int each, std::uint16_t port) {
  std::vector<std::unique_ptr<RawPeer>> strangers;
  for (unsigned a = 0; a < addresses; ++a) {
    for (int i = 0; i < each; ++i) {
      strangers.push_back(std::make_unique<RawPeer>());
      EXPECT_TRUE(strangers.back()->connect_from(loopback_address(first + a), port));
    }
  }
  return strangers;
}

// Eight places for the sessions of computers that are not paired; when all are taken, the oldest
// session of the address that holds most makes room: one address alone only replaces its own.
TEST(Admission, UnpairedSessionsMakeRoomFromTheAddressThatHoldsMost) {
  DebugLog log;
  EngineFixture a;
  a.allow_discovery = false;
  ASSERT_TRUE(a.start());
  auto one_address = strangers_from(10, 1, 9, a.handle().port());
  EXPECT_TRUE(one_address[0]->closed()) << "one address held more than all places";
  for (int i = 1; i < 9; ++i) EXPECT_FALSE(one_address[i]->closed(10ms)) << "stranger " << i;
  EXPECT_TRUE(log.lines.contains("to make room for an unpaired computer"));

  auto others = strangers_from(11, 3, 2, a.handle().port());
  for (int i = 1; i < 7; ++i) EXPECT_TRUE(one_address[i]->closed()) << "stranger " << i;
  RawPeer newcomer;
  ASSERT_TRUE(newcomer.connect_from(loopback_address(2), a.handle().port()));
  EXPECT_TRUE(one_address[7]->closed()) << "the oldest place of the address that holds most was kept";
  EXPECT_FALSE(newcomer.closed(200ms));
  EXPECT_FALSE(one_address[8]->closed(10ms));
  for (auto& s : others) EXPECT_FALSE(s->closed(10ms));
}

// Whether the listener has let in a handshake for every place, so that what connects next finds
// the door full: it says so as it lets each in.
bool door_full(const DebugLog& log) {
  return test::eventually([&] { return log.lines.contains(fmt::format(", {} in progress", net::kMaxHandshakes)); });
}

// Whether the other end closed the socket within the time limit.
// What the other end sent before is skipped.
bool closed_by_peer(asio::ip::tcp::socket& s, std::chrono::milliseconds limit) {
  s.non_blocking(true);
  for (auto until = std::chrono::steady_clock::now() + limit;;) {
    char bytes[256];
    asio::error_code ec;
    s.read_some(asio::buffer(bytes), ec);
    if (!ec) continue;
    if (ec != asio::error::would_block) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// Room for this many open files besides what the test needs otherwise. Windows sets no such limit
// on sockets.
void allow_open_files([[maybe_unused]] std::uint64_t n) {
#ifndef _WIN32
  rlimit r{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &r), 0);
  if (r.rlim_cur >= n) return;
  r.rlim_cur = std::min<rlim_t>(n, r.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &r), 0);
  ASSERT_GE(r.rlim_cur, n) << "the hard limit on open files is too low for this test";
#endif
}

// However many silent connections one address holds, only a few count against the door, and a
// computer at another address completes its handshake. The connections are opened for at most a
// second (and always more than the whole door holds), so that the first ones are looked at well
// within their first-message deadline, after which they would be closed anyway.
TEST(Admission, SilentConnectionsFromOneAddressKeepNobodyOut) {
  allow_open_files(2048 + 256);
  DebugLog log;
  EngineFixture a;
  a.allow_discovery = false;
  ASSERT_TRUE(a.start());
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> silent;
  auto opened = std::chrono::steady_clock::now();
  while (silent.size() < 1000 &&
         (silent.size() <= net::kMaxHandshakes || std::chrono::steady_clock::now() - opened < 1s))
    silent.push_back(silent_from(io, loopback_address(1), a.handle().port()));
  for (std::size_t i = 0; i < net::kMaxHandshakesPerSource; ++i)
    EXPECT_FALSE(closed_by_peer(silent[i], 0ms)) << "connection " << i;
  EXPECT_TRUE(closed_by_peer(silent.back(), 2s)) << "one address held more than its share";
  EXPECT_TRUE(log.lines.contains("too many handshakes in progress"));
  // The door has seen the last connection: none of the first made room for a later one.
  EXPECT_FALSE(log.lines.contains("to make room")) << "an address made room for itself";
  RawPeer newcomer;
  EXPECT_TRUE(newcomer.connect_from(loopback_address(2), a.handle().port()));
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
  ASSERT_TRUE(door_full(log)) << "the listener did not let in every place's handshake";
  RawPeer newcomer;
  EXPECT_TRUE(newcomer.connect_from(loopback_address(2), a.handle().port()));
  EXPECT_TRUE(closed_by_peer(silent[0], 2s)) << "the oldest silent connection stayed";
  EXPECT_FALSE(closed_by_peer(silent[1], 0ms));
  EXPECT_TRUE(log.lines.contains("to make room"));
  EXPECT_TRUE(closed_by_peer(silent[1], net::kFirstMessageDeadline + 2s)) << "silence past the deadline";
}

// Handshakes that sent their first message and go no further, from 127.0.0.20.. with as many
// from each address as the door lets in, until they take every place, oldest first.
std::vector<asio::ip::tcp::socket> handshakes_filling_the_door(asio::io_context& io, std::uint16_t port) {
  std::vector<asio::ip::tcp::socket> spoken;
  for (unsigned host = 0; host < net::kMaxHandshakes / net::kMaxHandshakesPerSource; ++host)
    for (std::size_t i = 0; i < net::kMaxHandshakesPerSource; ++i)
      spoken.push_back(spoken_from(io, loopback_address(20 + host), port));
  return spoken;
}

// Handshakes that sent their first message and go no further, from eight addresses with eight
// each, take every place; a newcomer from another address takes the place of the oldest.
TEST(Admission, UnfinishedHandshakesMakeRoomFromTheAddressThatHoldsMost) {
  DebugLog log;
  EngineFixture a;
  a.allow_discovery = false;
  ASSERT_TRUE(a.start());
  asio::io_context io;
  auto spoken = handshakes_filling_the_door(io, a.handle().port());
  ASSERT_TRUE(door_full(log)) << "the listener did not let in every place's handshake";
  RawPeer newcomer;
  EXPECT_TRUE(newcomer.connect_from(loopback_address(2), a.handle().port()));
  EXPECT_TRUE(closed_by_peer(spoken[0], 2s)) << "the oldest unfinished handshake stayed";
  for (std::size_t i = 1; i < spoken.size(); ++i) EXPECT_FALSE(closed_by_peer(spoken[i], 0ms)) << "handshake " << i;
  EXPECT_TRUE(log.lines.contains("to make room"));
}

// The code a computer shows, once it shows one.
std::optional<std::string> shown_code(EngineFixture& f) {
  auto s = f.poll_state([](const AppState& s) { return s.pairing && s.pairing->stage == PairingStage::show_code; });
  if (!s || !s->pairing->code) return std::nullopt;
  return *s->pairing->code;
}

bool paired(EngineFixture& f) {
  return f.poll_state([](const AppState& s) { return s.pairing && s.pairing->stage == PairingStage::success; })
      .has_value();
}

// While strangers hold every handshake place and every place for unpaired computers, a computer
// at another address asks to pair, and pairs.
TEST(Admission, ANewcomerPairsWhileStrangersHoldEveryPlace) {
  EngineFixture a, b;
  a.allow_discovery = b.allow_discovery = false;
  ASSERT_TRUE(b.start());
  auto one_address = strangers_from(10, 1, 8, b.handle().port());
  auto others = strangers_from(11, 3, 2, b.handle().port());
  asio::io_context io;
  auto spoken = handshakes_filling_the_door(io, b.handle().port());

  ASSERT_TRUE(a.start());
  a.handle().send_command(cmd::ConnectAddress{"127.0.0.1:" + std::to_string(b.handle().port())});
  auto code = shown_code(b);
  ASSERT_TRUE(code);
  ASSERT_TRUE(a.poll_state([](const AppState& s) { return s.pairing && s.pairing->stage == PairingStage::enter_code; }));
  a.handle().send_command(cmd::PairSubmit{*code});
  EXPECT_TRUE(paired(a));
  EXPECT_TRUE(paired(b));
}

// This computer's own pairing connection takes no stranger's place: it pairs while strangers
// hold all of them.
TEST(Admission, OwnPairingConnectionIsNoStrangers) {
  EngineFixture a, b;
  a.allow_discovery = b.allow_discovery = false;
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  auto strangers = strangers_from(10, 4, 2, a.handle().port());
  a.handle().send_command(cmd::ConnectAddress{"127.0.0.1:" + std::to_string(b.handle().port())});
  auto code = shown_code(b);
  ASSERT_TRUE(code) << "this computer's own pairing connection was turned away";
  ASSERT_TRUE(a.poll_state([](const AppState& s) { return s.pairing && s.pairing->stage == PairingStage::enter_code; }));
  a.handle().send_command(cmd::PairSubmit{*code});
  EXPECT_TRUE(paired(a));
  EXPECT_TRUE(paired(b));
  for (auto& s : strangers) EXPECT_FALSE(s->closed(10ms)) << "a stranger made room for it";
}

}  // namespace
}  // namespace quolla::engine
