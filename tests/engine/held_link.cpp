/*
 * Carries bytes between a peer and an engine on a thread of its own that runs io_. The peer's
 * bytes are forwarded as they arrive, while the engine's are read as frames: a two-byte big-endian
 * length, then that many bytes. Public calls post their work to that thread through on_link and
 * block until it has run, so the plain flags are touched only there; frame_waiting_ is atomic
 * because holding() reads it from the test's thread. close() sets closed_, which each loop checks
 * after every await.
 */
#include "engine/held_link.hpp"

#include <array>
#include <future>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "quolla-core/net/frame.hpp"
#include "support/engine_row.hpp"

namespace quolla::test {

using asio::ip::tcp;

// released_ expires at time_point::max, so it never fires on its own; only a cancel wakes a
// waiter.
HeldLink::HeldLink(std::uint16_t engine_port)
    : work_(asio::make_work_guard(io_)),
      acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
      peer_(io_),
      engine_(io_),
      released_(io_, asio::steady_timer::time_point::max()),
      port_(acceptor_.local_endpoint().port()) {
  asio::co_spawn(io_, join(engine_port), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

// cut() closes the sockets first, ending both carry loops; then dropping the work guard and
// stopping lets run() return so join() can finish.
HeldLink::~HeldLink() {
  cut();
  work_.reset();
  io_.stop();
  thread_.join();
}

// Blocks until f has run, so it must be called from outside the link's thread; the by-reference
// capture of done stays valid because of that wait.
template <class F> void HeldLink::on_link(F f) {
  std::promise<void> done;
  asio::post(io_, [&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

void HeldLink::hold_long_frames() {
  on_link([this] { hold_long_ = true; });
}

bool HeldLink::holding(std::chrono::milliseconds limit) {
  return eventually([this] { return frame_waiting_.load(); }, limit);
}

void HeldLink::pass_until_short_frame() {
  on_link([this] {
    held_ = false;
    hold_long_ = false;
    until_short_ = true;
    // Wakes a held frame; its loop then finds held_ false and writes it.
    released_.cancel();
  });
}

void HeldLink::cut() {
  on_link([this] { close(); });
}

void HeldLink::close() {
  closed_ = true;
  asio::error_code ignored;
  acceptor_.close(ignored);
  peer_.close(ignored);
  engine_.close(ignored);
  released_.cancel();
}

asio::awaitable<void> HeldLink::join(std::uint16_t engine_port) {
  asio::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  peer_ = co_await acceptor_.async_accept(token);
  // A cut before the peer connects makes the accept fail, ending here.
  if (ec || closed_) co_return;
  // A small window, so that what the engine writes while the link holds stays with the engine.
  engine_.open(tcp::v4());
  engine_.set_option(asio::socket_base::receive_buffer_size(64 * 1024));
  co_await engine_.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), engine_port), token);
  if (ec || closed_) {
    close();
    co_return;
  }
  asio::co_spawn(io_, carry_from_peer(), asio::detached);
  asio::co_spawn(io_, carry_from_engine(), asio::detached);
}

asio::awaitable<void> HeldLink::carry_from_peer() {
  asio::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (!ec && !closed_) {
    const auto n = co_await peer_.async_read_some(asio::buffer(buffer), token);
    if (!ec && !closed_) co_await asio::async_write(engine_, asio::buffer(buffer.data(), n), token);
  }
  close();
}

asio::awaitable<void> HeldLink::carry_from_engine() {
  asio::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  std::array<std::uint8_t, 2> length{};
  std::vector<std::uint8_t> frame;
  while (!ec && !closed_) {
    co_await asio::async_read(engine_, asio::buffer(length), token);
    if (ec || closed_) break;
    // For example, length bytes 0x01 and 0x02 give a 258-byte frame.
    frame.resize(std::size_t{length[0]} << 8 | length[1]);
    co_await asio::async_read(engine_, asio::buffer(frame), token);
    if (ec || closed_) break;
    // The hold starts with this full-size frame itself, so it is not written.
    if (hold_long_ && frame.size() == net::kMaxFrame) {
      hold_long_ = false;
      held_ = true;
    }
    // A loop, since a cancel from close() also wakes it; held_ is checked again each time.
    while (held_ && !closed_) {
      frame_waiting_ = true;
      released_.expires_at(asio::steady_timer::time_point::max());
      asio::error_code woken;
      co_await released_.async_wait(asio::redirect_error(asio::use_awaitable, woken));
    }
    frame_waiting_ = false;
    if (closed_) break;
    const std::array<asio::const_buffer, 2> both{asio::buffer(length), asio::buffer(frame)};
    co_await asio::async_write(peer_, both, token);
    // Checked after the write, so the short frame passes and the next one waits.
    if (until_short_ && frame.size() < net::kMaxFrame) {
      until_short_ = false;
      held_ = true;
    }
  }
  close();
}

}  // namespace quolla::test
