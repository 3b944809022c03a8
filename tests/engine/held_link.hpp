#pragma once
// A link between a peer and an engine on loopback that the test can hold, as a network can. It
// carries the peer's bytes as they come, and the engine's frame by frame (every message of a
// connection, its handshake's included, goes behind its length in the clear), so that it can stop
// the engine's side at a frame's end while the engine goes on writing into it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

namespace quolla::test {

class HeldLink {
 public:
  // Listens on 127.0.0.1 for the peer; once it connects, dials the engine at this port.
  explicit HeldLink(std::uint16_t engine_port);
  ~HeldLink();
  HeldLink(const HeldLink&) = delete;
  HeldLink& operator=(const HeldLink&) = delete;

  std::uint16_t port() const { return port_; }
  // The engine's frames pass until the first as long as a session writes (a piece of a large
  // message); it and every one after it wait here.
  void hold_long_frames();
  // Whether a frame of the engine's waits here, within the time limit.
  bool holding(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Lets the engine's frames through until one shorter than the longest a session writes has
  // passed (small messages, not a piece of a large one), then holds again.
  void pass_until_short_frame();
  // Ends both connections at once, as a link that goes away.
  void cut();

 private:
  asio::awaitable<void> join(std::uint16_t engine_port);
  asio::awaitable<void> carry_from_peer();
  asio::awaitable<void> carry_from_engine();
  void close();
  // Runs f on the link's thread and waits for it.
  template <class F> void on_link(F f);

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::socket peer_;
  asio::ip::tcp::socket engine_;
  asio::steady_timer released_;  // cancelled to wake the engine's side when it may go on
  std::uint16_t port_ = 0;
  // On the link's thread only.
  bool held_ = false;
  bool hold_long_ = false;
  bool until_short_ = false;
  bool closed_ = false;
  std::atomic<bool> frame_waiting_{false};
  std::thread thread_;
};

}  // namespace quolla::test
