/*
 * Exercises the connection handshake over loopback. connect_task and accept_one run on an IoThread
 * and report ConnEvents into an unbounded channel, which the test drains with next. In the success
 * case two real tasks meet, and the test compares what each side learned about the other. In the
 * failure cases a RawPeer, driven by hand on its own thread, plays one side. The initiator must
 * then report exactly one ConnectFailed, while a failing responder must only write one debug log
 * line. Each call gets its own deadline, so the timeout cases end quickly.
 */
#include "quolla-core/net/connection.hpp"

#include <cerrno>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "quolla-core/log.hpp"
#include "quolla-core/net/socket_error.hpp"
#include "support/log_capture.hpp"
#include "support/loopback.hpp"

namespace quolla::net {
namespace {

using namespace test;

// Kinds that carry an id print it in parentheses; a Pair built without one prints the bare name.
TEST(ConnKind, TextForm) {
  EXPECT_EQ(to_string(ConnKind{conn_kind::Incoming{}}), "Incoming");
  EXPECT_EQ(to_string(ConnKind{conn_kind::Trusted{"0123456789abcdef"}}), "Trusted(0123456789abcdef)");
  EXPECT_EQ(to_string(ConnKind{conn_kind::Pair{"0123456789abcdef"}}), "Pair(0123456789abcdef)");
  EXPECT_EQ(to_string(ConnKind{conn_kind::Pair{}}), "Pair");
}

TEST(Handshake, BothSidesProveTheirKeysAndShareTheHash) {
  IoThread loop;
  const auto a = make_identity(), b = make_identity();
  auto listener = loopback_listener(loop.io);
  auto [tx, rx] = make_unbounded<ConnEvent>();
  // Both tasks send into one channel, so the two Connected events may arrive in either order.
  loop.spawn(accept_one(listener, b, sink_into(tx)));
  loop.spawn(connect_task(listener.local_endpoint(), conn_kind::Trusted{"peer"}, a, sink_into(tx)));

  std::optional<Connected> out, in;
  // Two events are expected, one per side, and each is filed by its connection's initiator flag
  // whatever its arrival order.
  for (int i = 0; i < 2; ++i) {
    auto event = next(rx);
    ASSERT_TRUE(event && std::holds_alternative<Connected>(*event));
    auto& c = std::get<Connected>(*event);
    (c.connection->initiator ? out : in).emplace(std::move(c));
  }
  ASSERT_TRUE(out && in);
  EXPECT_EQ(out->kind, ConnKind{conn_kind::Trusted{"peer"}});
  EXPECT_EQ(in->kind, ConnKind{conn_kind::Incoming{}});
  const Connection& i = *out->connection;
  const Connection& r = *in->connection;
  // Each side holds the other's static public key, both reached the same handshake hash, and the
  // send key of one side is the receive key of the other.
  EXPECT_EQ(i.remote_static, b->public_key);
  EXPECT_EQ(r.remote_static, a->public_key);
  EXPECT_EQ(i.handshake_hash, r.handshake_hash);
  EXPECT_FALSE(r.initiator);
  EXPECT_EQ(i.peer_address, listener.local_endpoint());
  // The responder sees the initiator's local endpoint, with its system-chosen port, as the peer
  // address.
  EXPECT_EQ(r.peer_address, i.stream.local_endpoint());
  EXPECT_EQ(i.keys.send.bytes, r.keys.receive.bytes);
  EXPECT_EQ(i.keys.receive.bytes, r.keys.send.bytes);
  // The initiator's stream must have TCP_NODELAY set.
  asio::ip::tcp::no_delay nodelay;
  i.stream.get_option(nodelay);
  EXPECT_TRUE(nodelay.value());
}

// The initiator's failures against a responder scripted by hand. Each ends in exactly one
// ConnectFailed carrying the kind that started the attempt. Only the responder that never answers
// meets a short deadline; the others answer within the program's own, however busy the machine.
TEST(Handshake, InitiatorFailures) {
  struct Case {
    const char* name;
    std::function<void(RawPeer&)> responder;
    std::string error;
    // Only the never-answering case shortens this, so the other cases fail on their own error well
    // before any deadline.
    std::chrono::milliseconds deadline = kHandshakeDeadline;
  };
  const Case cases[] = {
      {"closes after the first message", [](RawPeer& p) { p.read_handshake(); }, "early eof"},
      {"answers with an empty message",
       [](RawPeer& p) {
         p.read_handshake();
         p.write_handshake({});
         p.read_handshake();
       },
       "bad message length"},
      {"uses another prologue",
       [](RawPeer& p) { EXPECT_EQ(p.handshake(false, "other/1").error().message, "early eof"); }, "decryption failed"},
      {"never answers",
       [](RawPeer& p) {
         // The responder reads twice and never writes, so it keeps the socket open until the
         // initiator gives up at the 300 ms deadline.
         p.read_handshake();
         p.read_handshake();
       },
       "handshake timed out", 300ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IoThread loop;
    auto listener = RawPeer::listen();
    auto [tx, rx] = make_unbounded<ConnEvent>();
    const ConnKind kind = conn_kind::Pair{"0123456789abcdef"};
    loop.spawn(connect_task(listener.local_endpoint(), kind, make_identity(), sink_into(tx), c.deadline));
    // RawPeer calls block, so the responder runs on a thread of its own while the IoThread drives
    // connect_task. It captures c by reference, and join below runs before the loop moves to the
    // next case.
    std::thread responder([&] {
      auto peer = RawPeer::accept(listener);
      c.responder(peer);
    });
    // Waiting five seconds past the case's deadline leaves the task time to hit its own deadline
    // before next gives up.
    auto event = next(rx, c.deadline + 5s);
    responder.join();
    ASSERT_TRUE(event && std::holds_alternative<ConnectFailed>(*event));
    EXPECT_EQ(std::get<ConnectFailed>(*event).kind, kind);
    EXPECT_EQ(std::get<ConnectFailed>(*event).error, c.error);
    // A second event within 50 ms would mean the failure was reported twice.
    EXPECT_FALSE(next(rx, 50ms));
  }
}

TEST(Handshake, RefusedConnectGivesTheSystemsText) {
  IoThread loop;
  tcp::endpoint closed;
  {
    auto listener = loopback_listener(loop.io);
    closed = listener.local_endpoint();
  }
  auto [tx, rx] = make_unbounded<ConnEvent>();
  loop.spawn(connect_task(closed, conn_kind::Trusted{"x"}, make_identity(), sink_into(tx)));
  auto event = next(rx);
  ASSERT_TRUE(event && std::holds_alternative<ConnectFailed>(*event));
#ifdef _WIN32
  EXPECT_EQ(std::get<ConnectFailed>(*event).error, os_error(10061).message);  // WSAECONNREFUSED
#else
  EXPECT_EQ(std::get<ConnectFailed>(*event).error, os_error(ECONNREFUSED).message);
  // On this platform the text is the system's message followed by the error number in parentheses.
  EXPECT_EQ(std::get<ConnectFailed>(*event).error, "Connection refused (os error 111)");
#endif
}

// The responder reports nothing to the engine: one DEBUG line, and the socket is closed.
TEST(Handshake, ResponderFailuresAreOnlyLogged) {
  struct Case {
    const char* name;
    std::function<void(RawPeer&)> initiator;
    std::string error;
  };
  const Case cases[] = {
      {"peer sends nothing", [](RawPeer& p) { EXPECT_FALSE(p.read_handshake()); }, "handshake timed out"},
      {"peer uses another prologue",
       [](RawPeer& p) {
         // RawPeer cannot decrypt a reply made under the other prologue; its close then gives the
         // responder's pending read an early eof.
         EXPECT_EQ(p.handshake(true, "other/1").error().message, "decryption failed");
         p.close();
       },
       "early eof"},
  };
  // Besides errors, only the engine's debug lines pass this filter, so the capture holds just the
  // one failure line; the filter is set back after the loop.
  log::set_filter("error,quolla_core::engine=debug");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quolla::test::LogCapture logs;
    IoThread loop;
    auto listener = loopback_listener(loop.io);
    auto [tx, rx] = make_unbounded<ConnEvent>();
    loop.spawn(accept_one(listener, make_identity(), sink_into(tx), 300ms));
    auto peer = RawPeer::connect(listener.local_endpoint());
    const auto from = endpoint_text(peer.local_endpoint());
    c.initiator(peer);
    // Polls in 2 ms steps, 500 times, for about one second at most, until the responder has
    // logged.
    for (int i = 0; i < 500 && logs.lines().empty(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(logs.lines(),
              std::vector<std::string>{"debug quolla_core::engine: handshake with " + from + " failed: " + c.error});
    // A failed responder sends nothing at all to the engine's channel.
    EXPECT_FALSE(rx.try_receive());
  }
  log::set_filter("warn,quolla=info,quolla_core=info");
}

}  // namespace
}  // namespace quolla::net
