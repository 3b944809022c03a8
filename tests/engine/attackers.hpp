#pragma once
// Computers that attack an engine on loopback: one that floods it with session frames written by
// hand, and connections that start a handshake and go no further.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "quolla-core/net/protocol.hpp"
#include "support/loopback.hpp"

namespace quolla::test {

using FrameBytes = std::vector<std::uint8_t>;

// A batch frame holding the message as often as it fits.
FrameBytes batch_of_copies(const protocol::WireMsg& m);
// A batch frame holding the message once.
FrameBytes batch_of(const protocol::WireMsg& m);

// Writes frames on its own thread until the engine closes the connection or stop().
class Flooder {
 public:
  // Dials the engine on 127.0.0.1 and proves the given identity, or a new one.
  explicit Flooder(std::uint16_t port, net::IdentityRef identity = nullptr);
  ~Flooder() { stop(); }
  Flooder(const Flooder&) = delete;
  Flooder& operator=(const Flooder&) = delete;

  void send(const FrameBytes& plaintext) { wire_.send_frame(plaintext); }
  // Writes frames made by next(i) until the engine closes the connection or stop().
  void start(std::function<FrameBytes(std::uint64_t)> next);
  void stop();
  bool ended_by_engine(std::chrono::milliseconds limit);
  std::uint64_t frames() const { return frames_; }

 private:
  net::test::RawPeer wire_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ended_by_engine_{false};
  std::atomic<std::uint64_t> frames_{0};
};

// 127.0.0.host.
asio::ip::address_v4 loopback_address(unsigned host);
// Connects to 127.0.0.1:port from the given loopback address and never starts the handshake.
asio::ip::tcp::socket silent_from(asio::io_context& io, const asio::ip::address_v4& from, std::uint16_t port);
// The same, having sent a first handshake message such as a computer sends (a 32-byte key) and
// nothing more.
asio::ip::tcp::socket spoken_from(asio::io_context& io, const asio::ip::address_v4& from, std::uint16_t port);

}  // namespace quolla::test
