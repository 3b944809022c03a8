#pragma once
// A relay on loopback between an engine that dials and the engine it dials, standing for the
// network between them: the handshake passes, and what either side sends after it (its Hello
// first) waits at the relay until the test opens that side's way. Two relays, one for each
// engine's dial, let a test decide on which of two crossing sessions each engine hears the other
// greet first.
#include <array>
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

class GatedRelay {
 public:
  enum Side { dialer, dialed };

  // Listens on 127.0.0.1 for one connection; once it comes, dials the engine at this port.
  explicit GatedRelay(std::uint16_t dialed_port);
  ~GatedRelay();
  GatedRelay(const GatedRelay&) = delete;
  GatedRelay& operator=(const GatedRelay&) = delete;

  std::uint16_t port() const { return port_; }
  // Whether a message of that side waits here, within the time limit.
  bool holding(Side from, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Lets that side's messages through from now on.
  void open(Side from);

 private:
  struct Way {
    asio::ip::tcp::socket* from;
    asio::ip::tcp::socket* to;
    int handshake_messages;  // passed before the gate
    asio::steady_timer opened;
    bool open = false;  // on the relay's thread only
    std::atomic<bool> waiting{false};
  };

  asio::awaitable<void> join(std::uint16_t dialed_port);
  asio::awaitable<void> carry(Way& way);
  void close();

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::socket dialer_;
  asio::ip::tcp::socket dialed_;
  // The initiator writes the handshake's first and third messages, the responder its second.
  std::array<Way, 2> ways_;
  std::uint16_t port_ = 0;
  bool closed_ = false;  // on the relay's thread only
  std::thread thread_;
};

}  // namespace quolla::test
