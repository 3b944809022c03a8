#pragma once
// Fixtures for network tests on 127.0.0.1: an io_context on its own thread, identities, a peer
// driven by hand with blocking calls (for crafted handshakes and frames), and a finished
// connection pair.
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/crypto/noise.hpp"
#include "quolla-core/net/connection.hpp"

namespace quolla::net::test {

using asio::ip::tcp;
using namespace std::chrono_literals;

// Runs the io_context on a thread of its own for the fixture's lifetime.
class IoThread {
 public:
  IoThread();
  ~IoThread();
  asio::io_context io;

  // Runs a task on the io_context; an exception it throws fails the test.
  void spawn(asio::awaitable<void> task);

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

// Holds the io thread while it lives, so that work queued meanwhile is all seen at once when
// the tasks run again.
class Hold {
 public:
  explicit Hold(IoThread& loop);
  ~Hold();

 private:
  std::shared_ptr<std::promise<void>> release_;
};

IdentityRef make_identity();

// The next item within the time limit, polled from another thread than the consumer's.
template <class T> std::optional<T> next(Receiver<T>& rx, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (auto item = rx.try_receive()) return item;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

// A socket listening on 127.0.0.1 with an ephemeral port.
tcp::acceptor loopback_listener(asio::io_context& io);

// What the engine's accept loop does with one accepted socket: keep-alive, then accept_task.
asio::awaitable<void> accept_one(tcp::acceptor& listener, IdentityRef identity, ConnEventSink events,
                                 std::chrono::milliseconds handshake_deadline = kHandshakeDeadline);

// A peer speaking the session protocol by hand, with blocking socket calls on the caller's
// thread.
class RawPeer {
 public:
  static RawPeer connect(const tcp::endpoint& to);
  // A blocking listener on 127.0.0.1 for raw peers, and one connection from it.
  static tcp::acceptor listen();
  static RawPeer accept(tcp::acceptor& listener);

  void write_handshake(std::span<const std::uint8_t> message);
  // A handshake message; none at end of stream.
  std::optional<crypto::Bytes> read_handshake();
  // Runs the three messages with the given prologue, as a new identity or the one given; the
  // error of the first failing step.
  Result<void> handshake(bool initiator, std::string_view prologue = crypto::noise_prologue,
                         IdentityRef identity = nullptr);

  // Encrypts plaintext with the next send nonce and writes the 2-byte length and the ciphertext.
  void send_frame(std::span<const std::uint8_t> plaintext);
  void send_raw(std::span<const std::uint8_t> bytes);
  // The next frame, decrypted; none at end of stream.
  std::optional<crypto::Bytes> read_frame();
  void close();
  // Ends both directions but keeps the socket, so that a write another thread waits in fails.
  void shutdown();
  // Closes with a reset instead of an orderly end.
  void reset();
  void set_receive_buffer(int bytes);

  tcp::endpoint local_endpoint() const { return socket_.local_endpoint(); }

 private:
  explicit RawPeer(tcp::socket s) : socket_(std::move(s)) {}
  static asio::io_context& blocking_io();
  tcp::socket socket_;
  crypto::TransportKeys keys_;
  std::uint64_t send_nonce_ = 0;
  std::uint64_t receive_nonce_ = 0;
};

// Two ends of one finished handshake on loopback: initiator first.
std::pair<Connection, Connection> connection_pair(IoThread& loop);

}  // namespace quolla::net::test
