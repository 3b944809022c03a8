/*
 * Sets up a real session on one end of a loopback connection and a RawPeer, driven by the test, on
 * the other. The constructor brings both ends up in a fixed order, then starts the session under
 * id 7, reporting to the events channel. The free helpers build messages of an exact encoded size
 * and batch plaintexts, for tests at frame boundaries.
 */
#include "raw_session.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "quolla-core/net/inbound.hpp"

namespace quolla::net::test {

RawSession::RawSession(std::chrono::milliseconds frame_timeout, int socket_buffer) {
  auto listener = RawPeer::listen();
  auto [tx, rx] = make_unbounded<ConnEvent>();
  loop.spawn(connect_task(listener.local_endpoint(), conn_kind::Pair{}, make_identity(), sink_into(tx)));
  // The connect task is spawned first so that it is already heading for the listener when the
  // accept waits for a connection.
  raw.emplace(RawPeer::accept(listener));
  if (socket_buffer) raw->set_receive_buffer(socket_buffer);
  if (!raw->handshake(false)) throw std::runtime_error("raw handshake failed");
  auto event = next(rx);
  // If no event arrives, or it is not Connected, the fixture throws before any session is started.
  if (!event || !std::holds_alternative<Connected>(*event)) throw std::runtime_error("no connection");
  Connection& c = *std::get<Connected>(*event).connection;
  if (socket_buffer) c.stream.set_option(tcp::socket::send_buffer_size(socket_buffer));
  session.emplace(start_session(std::move(c), 7, frame_timeout, events.first, counters));
}

std::optional<SessionEvent> RawSession::next_event(std::chrono::milliseconds limit) {
  return next(events.second, limit);
}

std::string RawSession::closed_reason(std::vector<protocol::WireMsg>* messages_before) {
  for (;;) {
    auto e = next_event();
    if (!e) return "(no event)";
    if (auto* closed = std::get_if<session_event::Closed>(&*e)) {
      EXPECT_EQ(closed->session_id, 7u);
      return closed->reason;
    }
    // Any event that is not Closed is read as a Message; it is kept only when the caller passed a
    // vector.
    if (messages_before) messages_before->push_back(std::move(std::get<session_event::Message>(*e).message));
  }
}

std::vector<protocol::WireMsg> RawSession::read_messages(std::size_t count) {
  std::vector<protocol::WireMsg> out;
  InboundFrames frames;
  while (out.size() < count) {
    auto plaintext = raw->read_frame();
    // A failed read ends the loop early, so the result can hold fewer than count messages.
    if (!plaintext) break;
    auto stop = frames.take(*plaintext, [&](std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
      auto m = protocol::decode_msg(bytes);
      if (!m) return m.error().message;
      out.push_back(std::move(*m));
      return std::nullopt;
    });
    if (stop) {
      ADD_FAILURE() << "bad frame from the session: " << *stop;
      break;
    }
  }
  return out;
}

namespace {
// The length of a string that, with `overhead` bytes before its length prefix, encodes to size.
std::size_t string_length_for(std::size_t size, std::size_t overhead) {
  // Tries each length-prefix size in turn until the string length n it implies needs that same
  // prefix. For size 300 and overhead 1, prefix 1 gives n = 298, which needs 3; prefix 3 gives n =
  // 296, which needs 3, so 296 is returned.
  for (std::size_t prefix : {1, 3, 5}) {
    const std::size_t n = size - overhead - prefix;
    const std::size_t form = n <= 250 ? 1 : n <= 65535 ? 3 : 5;
    if (form == prefix) return n;
  }
  throw std::invalid_argument("no string encodes to that size");
}
}  // namespace

protocol::WireMsg rename_of_size(std::size_t size) {
  return protocol::Rename{std::string(string_length_for(size, 1), 'n')};  // tag
}

protocol::WireMsg clip_of_size(std::size_t size) {
  // tag, item count, item tag
  return protocol::ClipContent{{protocol::Text{std::string(string_length_for(size, 3), 'c')}}};
}

std::vector<std::uint8_t> encoded(const protocol::WireMsg& m) { return protocol::encode_msg(m).value(); }

std::vector<std::uint8_t> batch_of(const std::vector<protocol::WireMsg>& messages) {
  // The leading 1 is the batch kind byte; each entry is preceded by its two-byte length, high byte
  // first.
  std::vector<std::uint8_t> out{1};
  for (const auto& m : messages) {
    auto e = encoded(m);
    out.push_back(static_cast<std::uint8_t>(e.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(e.size()));
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

}  // namespace quolla::net::test
