/*
 * Relays TCP on its own thread and io_context between one dialing engine and the engine listening
 * at dialed_port. It accepts a single connection on a system-chosen loopback port, connects
 * onward, and carries each direction as length-prefixed messages. Each direction passes its
 * handshake messages, two from the dialer and one back, then holds its next message until open is
 * called for that side; holding reports when one waits. Any socket failure or destruction closes
 * everything and opens both ways.
 */
#include "engine/gated_relay.hpp"

#include <future>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "support/engine_row.hpp"

namespace quolla::test {

using asio::ip::tcp;

GatedRelay::GatedRelay(std::uint16_t dialed_port)
    : work_(asio::make_work_guard(io_)),
      acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
      dialer_(io_),
      dialed_(io_),
      ways_{Way{&dialer_, &dialed_, 2, asio::steady_timer(io_, asio::steady_timer::time_point::max())},
            Way{&dialed_, &dialer_, 1, asio::steady_timer(io_, asio::steady_timer::time_point::max())}},
      port_(acceptor_.local_endpoint().port()) {
  asio::co_spawn(io_, join(dialed_port), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

GatedRelay::~GatedRelay() {
  // Sockets are touched only on the relay's thread; dropping the work guard then lets run return
  // once the coroutines end.
  asio::post(io_, [this] { close(); });
  work_.reset();
  thread_.join();
}

bool GatedRelay::holding(Side from, std::chrono::milliseconds limit) {
  return eventually([&] { return ways_[from].waiting.load(); }, limit);
}

void GatedRelay::open(Side from) {
  std::promise<void> done;
  asio::post(io_, [&] {
    ways_[from].open = true;
    // Setting open covers a carry that has not reached the wait yet; cancel wakes one already
    // waiting.
    ways_[from].opened.cancel();
    done.set_value();
  });
  // Blocking until the posted step has run keeps done alive for it and means the way is open on
  // return.
  done.get_future().wait();
}

// Runs from the destructor and whenever either carry ends, so it may run more than once; errors
// are ignored.
void GatedRelay::close() {
  closed_ = true;
  asio::error_code ignored;
  acceptor_.close(ignored);
  dialer_.close(ignored);
  dialed_.close(ignored);
  for (auto& way : ways_) {
    way.open = true;
    way.opened.cancel();
  }
}

asio::awaitable<void> GatedRelay::join(std::uint16_t dialed_port) {
  asio::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  dialer_ = co_await acceptor_.async_accept(token);
  // One connection only: a later dial is refused, as by a computer that is not there.
  asio::error_code ignored;
  acceptor_.close(ignored);
  if (ec) co_return;
  // The engine dialed may not listen yet: both engines dial as they start.
  asio::steady_timer retry(io_);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    if (ec) {
      dialed_.close(ignored);
      retry.expires_after(std::chrono::milliseconds(10));
      co_await retry.async_wait(token);
    }
    co_await dialed_.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), dialed_port), token);
  } while (ec == asio::error::connection_refused && !closed_ && std::chrono::steady_clock::now() < give_up);
  if (ec || closed_) co_return close();
  for (auto& way : ways_) asio::co_spawn(io_, carry(way), asio::detached);
}

// Every message of a session, its handshake's included, goes behind a 2-byte length.
asio::awaitable<void> GatedRelay::carry(Way& way) {
  asio::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  std::array<std::uint8_t, 2> length{};
  std::vector<std::uint8_t> message;
  for (int passed = 0; !ec; ++passed) {
    co_await asio::async_read(*way.from, asio::buffer(length), token);
    if (ec) break;
    // The length is big-endian: bytes 0x01 0x02 give a 258-byte message.
    message.resize(std::size_t{length[0]} << 8 | length[1]);
    co_await asio::async_read(*way.from, asio::buffer(message), token);
    if (ec) break;
    // With handshake_messages at 2, the dialer's third message is the first one held; once the way
    // is open, later messages pass without waiting.
    if (passed >= way.handshake_messages && !way.open) {
      way.waiting = true;
      asio::error_code woken;
      // The wait ends by cancellation, so its error is ignored.
      co_await way.opened.async_wait(asio::redirect_error(asio::use_awaitable, woken));
      way.waiting = false;
    }
    const std::array<asio::const_buffer, 2> both{asio::buffer(length), asio::buffer(message)};
    co_await asio::async_write(*way.to, both, token);
  }
  // Ending either direction closes both sockets, which ends the other direction too.
  close();
}

}  // namespace quolla::test
