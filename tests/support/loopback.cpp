/*
 * Test fixtures for loopback networking. IoThread runs an io_context on which the coroutine
 * helpers are spawned. RawPeer instead works on a never-run io_context, with blocking calls from
 * the test's own thread. RawPeer frames every message with a 2-byte big-endian length, runs the
 * three handshake messages with crypto::HandshakeState, and then encrypts frames with the split
 * keys and its own nonce counters. Hold parks the io thread inside a handler until it is
 * destroyed.
 */
#include "support/loopback.hpp"

#include <exception>

#include <gtest/gtest.h>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace quolla::net::test {

// Members start in declaration order: io, then the work guard, then the thread. So run() starts
// with work pending and does not return while nothing is queued.
IoThread::IoThread() : work_(io.get_executor()), thread_([this] { io.run(); }) {}

// Dropping the guard alone would let run() wait for unfinished tasks such as a pending accept;
// stop() abandons them so join() returns.
IoThread::~IoThread() {
  work_.reset();
  io.stop();
  thread_.join();
}

void IoThread::spawn(asio::awaitable<void> task) {
  asio::co_spawn(io, std::move(task), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      ADD_FAILURE() << "task failed: " << x.what();
    }
  });
}

Hold::Hold(IoThread& loop) : release_(std::make_shared<std::promise<void>>()) {
  std::promise<void> holding;
  // The handler blocks the io thread on the future until the destructor sets the promise; the
  // constructor returns only once the handler is running.
  asio::post(loop.io, [&holding, released = release_->get_future()] {
    holding.set_value();
    released.wait();
  });
  holding.get_future().wait();
}

Hold::~Hold() { release_->set_value(); }

IdentityRef make_identity() {
  auto id = generate_keypair();
  if (!id) throw std::runtime_error(id.error().message);
  return std::make_shared<const StoredIdentity>(std::move(*id));
}

tcp::acceptor loopback_listener(asio::io_context& io) {
  return tcp::acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
}

asio::awaitable<void> accept_one(tcp::acceptor& listener, IdentityRef identity, ConnEventSink events,
                                 std::chrono::milliseconds handshake_deadline) {
  auto socket = co_await listener.async_accept(asio::use_awaitable);
  set_keepalive(socket);
  const auto peer = socket.remote_endpoint();
  co_await accept_task(std::move(socket), peer, std::move(identity), std::move(events), handshake_deadline);
}

asio::io_context& RawPeer::blocking_io() {
  static asio::io_context io;  // never run: every call on these sockets blocks
  return io;
}

RawPeer RawPeer::connect(const tcp::endpoint& to) {
  tcp::socket s(blocking_io());
  s.connect(to);
  return RawPeer(std::move(s));
}

tcp::acceptor RawPeer::listen() { return loopback_listener(blocking_io()); }

RawPeer RawPeer::accept(tcp::acceptor& listener) { return RawPeer(listener.accept()); }

void RawPeer::write_handshake(std::span<const std::uint8_t> message) {
  // Big-endian length prefix: a 300-byte message starts 0x01 0x2C.
  std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(message.size() >> 8),
                                  static_cast<std::uint8_t>(message.size())};
  frame.insert(frame.end(), message.begin(), message.end());
  asio::write(socket_, asio::buffer(frame));
}

std::optional<crypto::Bytes> RawPeer::read_handshake() {
  std::uint8_t prefix[2];
  asio::error_code ec;
  asio::read(socket_, asio::buffer(prefix), ec);
  if (ec) return std::nullopt;
  crypto::Bytes message(std::size_t{prefix[0]} << 8 | prefix[1]);
  asio::read(socket_, asio::buffer(message), ec);
  if (ec) return std::nullopt;
  return message;
}

Result<void> RawPeer::handshake(bool initiator, std::string_view prologue, IdentityRef identity) {
  const auto id = identity ? identity : make_identity();
  crypto::HandshakeState state(initiator, id->private_key, crypto::as_bytes(prologue));
  // Messages 0 and 2 go from initiator to responder and message 1 goes back, so (i % 2 == 0) ==
  // initiator picks writing.
  for (int i = 0; i < 3; ++i) {
    if ((i % 2 == 0) == initiator) {
      auto message = state.write_message({});
      if (!message) return tl::unexpected(message.error());
      write_handshake(*message);
    } else {
      auto message = read_handshake();
      if (!message) return fail("early eof");
      if (auto r = state.read_message(*message); !r) return tl::unexpected(r.error());
    }
  }
  auto keys = state.split();
  if (!keys) return tl::unexpected(keys.error());
  keys_ = std::move(*keys);
  return {};
}

void RawPeer::send_frame(std::span<const std::uint8_t> plaintext) {
  std::vector<std::uint8_t> frame(2 + plaintext.size() + crypto::noise_tag_size);
  // Nonces count from 0, one per frame; the peer decrypts in the same order, so frames must be
  // read as they were sent.
  auto n = crypto::encrypt(keys_.send, send_nonce_++, plaintext, std::span(frame).subspan(2));
  ASSERT_TRUE(n);
  frame[0] = static_cast<std::uint8_t>(*n >> 8);
  frame[1] = static_cast<std::uint8_t>(*n);
  send_raw(frame);
}

void RawPeer::send_raw(std::span<const std::uint8_t> bytes) {
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()));
}

std::optional<crypto::Bytes> RawPeer::read_frame() {
  auto ciphertext = read_handshake();  // the same 2-byte length framing
  // A ciphertext shorter than the tag cannot be a frame; returning here leaves the receive nonce
  // unchanged.
  if (!ciphertext || ciphertext->size() < crypto::noise_tag_size) return std::nullopt;
  crypto::Bytes plaintext(ciphertext->size() - crypto::noise_tag_size);
  if (!crypto::decrypt(keys_.receive, receive_nonce_++, *ciphertext, plaintext)) return std::nullopt;
  return plaintext;
}

void RawPeer::shutdown() {
  asio::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
}

void RawPeer::close() {
  shutdown();
  asio::error_code ignored;
  socket_.close(ignored);
}

void RawPeer::reset() {
  // Linger on with a zero time makes close send a reset instead of a normal end of stream.
  socket_.set_option(asio::socket_base::linger(true, 0));
  socket_.close();
}

void RawPeer::set_receive_buffer(int bytes) { socket_.set_option(tcp::socket::receive_buffer_size(bytes)); }

std::pair<Connection, Connection> connection_pair(IoThread& loop) {
  auto listener = loopback_listener(loop.io);
  auto [tx, rx] = make_unbounded<ConnEvent>();
  loop.spawn(accept_one(listener, make_identity(), sink_into(tx)));
  loop.spawn(connect_task(listener.local_endpoint(), conn_kind::Pair{}, make_identity(), sink_into(tx)));
  std::optional<Connection> initiator, responder;
  // Both ends report into one channel in no fixed order, so each Connected is placed by its
  // initiator flag. Any other event, or nothing within next's 5 s, throws.
  for (int i = 0; i < 2; ++i) {
    auto event = next(rx);
    if (!event || !std::holds_alternative<Connected>(*event)) throw std::runtime_error("handshake failed");
    auto& c = *std::get<Connected>(*event).connection;
    (c.initiator ? initiator : responder).emplace(std::move(c));
  }
  return {std::move(*initiator), std::move(*responder)};
}

}  // namespace quolla::net::test
