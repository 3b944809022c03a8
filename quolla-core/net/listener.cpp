#include "quolla-core/net/listener.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/log.hpp"
#include "quolla-core/net/socket_error.hpp"

namespace quolla::net {
namespace {

using asio::ip::tcp;

std::vector<std::uint16_t> listener_candidates(std::uint16_t first) {
  if (first == 0) return {0};
  std::vector<std::uint16_t> ports;
  for (unsigned k = 0; k < 10; ++k) ports.push_back(static_cast<std::uint16_t>(std::min(65535u, first + k)));
  return ports;
}

// One running handshake, counted from the accept until its task ends.
class HandshakeSlot {
 public:
  explicit HandshakeSlot(std::shared_ptr<std::atomic<std::size_t>> running) : running_(std::move(running)) {
    ++*running_;
  }
  HandshakeSlot(HandshakeSlot&& other) noexcept = default;
  HandshakeSlot& operator=(HandshakeSlot&&) = delete;
  ~HandshakeSlot() {
    if (running_) --*running_;
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>> running_;
};

asio::awaitable<void> counted_accept(tcp::socket stream, tcp::endpoint peer, IdentityRef identity, ConnEventSink events,
                                     HandshakeSlot) {
  co_await accept_task(std::move(stream), peer, std::move(identity), std::move(events));
}

}  // namespace

Result<tcp::acceptor> bind_listener(const asio::any_io_executor& executor, const asio::ip::address_v4& address,
                                    std::uint16_t first) {
  for (auto port : listener_candidates(first)) {
    tcp::acceptor acceptor(executor);
    asio::error_code ec;
    tcp::endpoint at(address, port);
    acceptor.open(at.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
    log::warn(kListenerLog, "port {} unavailable: {}", port, socket_error(ec).message);
  }
  return fail(fmt::format("no free network port near {}", first));
}

asio::awaitable<void> accept_loop(tcp::acceptor listener, std::function<IdentityRef()> identity, ConnEventSink events) {
  auto running = std::make_shared<std::atomic<std::size_t>>(0);
  for (;;) {
    asio::error_code ec;
    tcp::endpoint peer;
    auto stream = co_await listener.async_accept(peer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      log::warn(kListenerLog, "accept failed: {}", socket_error(ec).message);
      asio::steady_timer pause(listener.get_executor(), std::chrono::milliseconds(200));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    if (running->load() >= kMaxHandshakes) {
      log::debug(kListenerLog, "refusing connection from {}: too many handshakes in progress", endpoint_text(peer));
      stream.close(ec);
      continue;
    }
    set_keepalive(stream);
    auto executor = stream.get_executor();
    asio::co_spawn(executor, counted_accept(std::move(stream), peer, identity(), events, HandshakeSlot(running)),
                   asio::detached);
  }
}

}  // namespace quolla::net
