#include "quolla-core/net/connection.hpp"

#include <span>
#include <vector>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>

#include "quolla-core/async/deadline.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/net/socket_error.hpp"
#include "quolla-core/sys/socket.hpp"

namespace quolla::net {

namespace {

using asio::ip::tcp;
constexpr std::string_view kLogTarget = "quolla_core::engine";
// A session's stream queues. Written and unsent: 64 KiB, about one fragment. Received and
// unread: on a round trip under a millisecond (a local network, this computer) 128 KiB (the
// system doubles it for its own bookkeeping), which a link of 1 Gbit/s fills with a round trip of
// up to 1 ms; a Ping waits behind what both hold of a picture or a file, and with the system's
// own tuning, which grew the buffer to megabytes while a slower reader fell behind, it waited
// that much longer. On a longer round trip the system's tuning sizes the buffer to the link: a
// fixed one held a link of 40 ms to one buffer per round trip.
constexpr int kReceiveBuffer = 128 * 1024;
constexpr auto kShortRoundTrip = std::chrono::milliseconds(1);
constexpr int kUnsentLimit = 64 * 1024;

tl::unexpected<Error> failed(const asio::error_code& ec) { return tl::unexpected(socket_error(ec)); }

asio::awaitable<Result<void>> read_exact(tcp::socket& stream, std::span<std::uint8_t> out) {
  asio::error_code ec;
  co_await asio::async_read(stream, asio::buffer(out.data(), out.size()), asio::redirect_error(asio::use_awaitable, ec));
  if (ec == asio::error::eof) co_return fail("early eof");
  if (ec) co_return failed(ec);
  co_return Result<void>{};
}

asio::awaitable<Result<void>> read_message(tcp::socket& stream, std::vector<std::uint8_t>& incoming) {
  std::uint8_t prefix[2];
  if (auto r = co_await read_exact(stream, prefix); !r) co_return r;
  incoming.resize(std::size_t{prefix[0]} << 8 | prefix[1]);
  co_return co_await read_exact(stream, incoming);
}

// The three messages, each a 2-byte big-endian length and the message; nothing else.
asio::awaitable<Result<void>> exchange(tcp::socket& stream, crypto::HandshakeState& state, bool initiator,
                                       const FirstMessage& first) {
  std::vector<std::uint8_t> frame;
  frame.reserve(2 + crypto::noise_max_message);
  std::vector<std::uint8_t> incoming;
  incoming.reserve(crypto::noise_max_message);
  for (int i = 0; i < 3; ++i) {
    if ((i % 2 == 0) == initiator) {
      auto message = state.write_message({});
      if (!message) co_return tl::unexpected(message.error());
      frame.assign({static_cast<std::uint8_t>(message->size() >> 8), static_cast<std::uint8_t>(message->size() & 0xff)});
      frame.insert(frame.end(), message->begin(), message->end());
      asio::error_code ec;
      co_await asio::async_write(stream, asio::buffer(frame), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return failed(ec);
    } else if (i == 0) {
      auto read = co_await within(first.deadline, read_message(stream, incoming));
      if (!read) co_return fail("no handshake message in time");
      if (!*read) co_return *read;
      if (auto payload = state.read_message(incoming); !payload) co_return tl::unexpected(payload.error());
    } else {
      if (auto r = co_await read_message(stream, incoming); !r) co_return r;
      if (auto payload = state.read_message(incoming); !payload) co_return tl::unexpected(payload.error());
    }
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> open_connection(tcp::socket& stream, const tcp::endpoint& address) {
  asio::error_code ec;
  co_await stream.async_connect(address, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return failed(ec);
  co_return Result<void>{};
}

}  // namespace

Error no_static_key_error() { return Error{"peer sent no static key"}; }

asio::error_code set_stream_options(tcp::socket& stream) {
  asio::error_code ec;
  stream.set_option(tcp::no_delay(true), ec);
  if (ec) return ec;
  // Ordinary messages (the pointer, pings) go out between the fragments of bulk ones, but on
  // the stream they wait behind every byte already queued. The system would let megabytes of a
  // picture or a file pile up in the buffers, tens of milliseconds of delay, where the link is
  // short; on a long one it needs them. The connection's opening gave the first round trip.
  const auto socket = stream.native_handle();
  if (auto round_trip = sys::tcp_round_trip(socket); round_trip && *round_trip < kShortRoundTrip)
    sys::set_tcp_receive_buffer(socket, kReceiveBuffer);
  sys::set_tcp_unsent_limit(socket, kUnsentLimit);
  return ec;
}

void set_keepalive(tcp::socket& stream) {
  sys::set_tcp_keepalive(stream.native_handle(), std::chrono::seconds(10), std::chrono::seconds(5));
}

asio::awaitable<Result<Connection>> noise_handshake(tcp::socket stream, const StoredIdentity& identity, bool initiator,
                                                    std::chrono::milliseconds deadline, FirstMessage first) {
  asio::error_code ec;
  const tcp::endpoint peer = stream.remote_endpoint(ec);
  if (ec) co_return failed(ec);
  ec = set_stream_options(stream);
  if (ec) co_return failed(ec);

  crypto::HandshakeState state(initiator, identity.private_key, crypto::as_bytes(crypto::noise_prologue));

  auto done = co_await within(deadline, exchange(stream, state, initiator, first));
  if (!done) co_return fail("handshake timed out");
  if (!*done) co_return tl::unexpected(done->error());
  if (!state.is_finished()) co_return fail("handshake incomplete");
  if (!state.remote_static()) co_return tl::unexpected(no_static_key_error());
  auto keys = state.split();
  if (!keys) co_return tl::unexpected(keys.error());
  co_return Connection{.stream = std::move(stream),
                       .remote_static = *state.remote_static(),
                       .handshake_hash = state.handshake_hash(),
                       .peer_address = peer,
                       .keys = std::move(*keys),
                       .initiator = initiator};
}

namespace {

asio::awaitable<Result<Connection>> connect_and_handshake(const tcp::endpoint& address, const StoredIdentity& identity,
                                                          std::chrono::milliseconds handshake_deadline) {
  tcp::socket stream(co_await asio::this_coro::executor);
  if (auto ec = sys::open_tcp(stream, address.protocol())) co_return failed(ec);
  auto opened = co_await within(kConnectDeadline, open_connection(stream, address));
  if (!opened) co_return fail("timed out connecting to " + endpoint_text(address));
  if (!*opened) co_return tl::unexpected(opened->error());
  set_keepalive(stream);
  co_return co_await noise_handshake(std::move(stream), identity, true, handshake_deadline);
}

}  // namespace

asio::awaitable<void> connect_task(tcp::endpoint address, ConnKind kind, IdentityRef identity, ConnEventSink events,
                                   std::chrono::milliseconds handshake_deadline) {
  auto result = co_await connect_and_handshake(address, *identity, handshake_deadline);
  if (result) events(Connected{std::move(kind), std::make_unique<Connection>(std::move(*result))});
  else events(ConnectFailed{std::move(kind), std::move(result.error().message)});
}

asio::awaitable<void> accept_task(tcp::socket stream, tcp::endpoint peer_address, IdentityRef identity,
                                  ConnEventSink events, std::chrono::milliseconds handshake_deadline,
                                  FirstMessage first) {
  auto result = co_await noise_handshake(std::move(stream), *identity, false, handshake_deadline, std::move(first));
  if (result) events(Connected{conn_kind::Incoming{}, std::make_unique<Connection>(std::move(*result))});
  else log::debug(kLogTarget, "handshake with {} failed: {}", endpoint_text(peer_address), result.error().message);
}

}  // namespace quolla::net
