/*
 * Binds the listening socket by trying candidate ports in turn, then accepts connections until the
 * listener closes. Each accepted peer passes a Doorkeeper, which guards a HandshakeDoor with a
 * mutex and keeps the strand and cancellation signal of each running handshake under its ticket.
 * An eviction posts a terminal cancellation to the victim's strand. A finished task reports back
 * through done(), which clears both the door and the map.
 */
#include "quolla-core/net/listener.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <map>
#include <mutex>
#include <optional>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/log.hpp"
#include "quolla-core/net/socket_error.hpp"
#include "quolla-core/sys/socket.hpp"

namespace quolla::net {
namespace {

using asio::ip::tcp;

std::vector<std::uint16_t> listener_candidates(std::uint16_t first) {
  // Port 0 is passed through alone so the system picks the port.
  if (first == 0) return {0};
  std::vector<std::uint16_t> ports;
  // Ten candidates, clamped at 65535. From 65530 the list is 65530 to 65535 and then 65535 four
  // more times, so the top port can be tried repeatedly.
  for (unsigned k = 0; k < 10; ++k) ports.push_back(static_cast<std::uint16_t>(std::min(65535u, first + k)));
  return ports;
}

// The door and the handshakes it let in, shared by the accept loop and the handshake tasks.
class Doorkeeper : public std::enable_shared_from_this<Doorkeeper> {
 public:
  // A ticket for the newcomer, or none; a connection that must make room is stopped.
  std::optional<std::uint64_t> admit(const tcp::endpoint& peer) {
    std::lock_guard lock(mutex_);
    auto a = door_.admit(peer.address());
    if (a.evicted) {
      auto victim = running_.find(*a.evicted);
      log::debug(kListenerLog, "closing an unfinished handshake from {} to make room",
                 victim == running_.end() ? std::string("?") : endpoint_text(victim->second.peer));
      if (victim != running_.end()) {
        // The signal is emitted on the victim's own strand because an asio cancellation signal
        // must not be used concurrently with the task it is bound to. The entry is erased at once,
        // so the later done() for this ticket finds nothing left in running_.
        asio::post(victim->second.strand,
                   [signal = victim->second.cancel] { signal->emit(asio::cancellation_type::terminal); });
        running_.erase(victim);
      }
    }
    if (a.admitted)
      log::debug(kListenerLog, "letting in a handshake from {}, {} in progress", endpoint_text(peer), door_.size());
    return a.admitted;
  }

  // Runs the handshake of an admitted connection on a strand of its own, so that it can be
  // stopped from the accept loop.
  void run(std::uint64_t ticket, tcp::socket stream, const tcp::endpoint& peer, IdentityRef identity,
           ConnEventSink events) {
    auto strand = asio::make_strand(stream.get_executor());
    auto cancel = std::make_shared<asio::cancellation_signal>();
    {
      std::lock_guard lock(mutex_);
      // Registered before the task is spawned, so that an eviction during the handshake can find
      // its strand and signal.
      running_.emplace(ticket, Running{peer, strand, cancel});
    }
    // The completion holds only a weak pointer, so a task that ends after the Doorkeeper is gone
    // does nothing. It also captures cancel, which keeps the signal alive while its slot is bound.
    std::weak_ptr<Doorkeeper> self = weak_from_this();
    asio::co_spawn(strand,
                   accept_task(std::move(stream), peer, std::move(identity), std::move(events), kHandshakeDeadline,
                               FirstMessage{kFirstMessageDeadline}),
                   asio::bind_cancellation_slot(cancel->slot(), [self, ticket, cancel](std::exception_ptr) {
                     if (auto k = self.lock()) k->done(ticket);
                   }));
  }

 private:
  struct Running {
    tcp::endpoint peer;
    asio::strand<asio::any_io_executor> strand;
    std::shared_ptr<asio::cancellation_signal> cancel;
  };

  void done(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    door_.done(ticket);
    running_.erase(ticket);
  }

  std::mutex mutex_;
  HandshakeDoor door_;
  std::map<std::uint64_t, Running> running_;
};

}  // namespace

Result<tcp::acceptor> bind_listener(const asio::any_io_executor& executor, const asio::ip::address_v4& address,
                                    std::uint16_t first) {
  for (auto port : listener_candidates(first)) {
    tcp::acceptor acceptor(executor);
    asio::error_code ec;
    tcp::endpoint at(address, port);
    ec = sys::open_tcp(acceptor, at.protocol());
    // Each step runs only if the previous one succeeded. Any error logs the port and moves on to
    // the next candidate, dropping this acceptor.
    if (!ec) ec = sys::prepare_to_bind(acceptor.native_handle());
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
    log::warn(kListenerLog, "port {} unavailable: {}", port, socket_error(ec).message);
  }
  return fail(fmt::format("no free network port near {}", first));
}

asio::awaitable<void> accept_loop(tcp::acceptor listener, std::function<IdentityRef()> identity, ConnEventSink events) {
  auto keeper = std::make_shared<Doorkeeper>();
  for (;;) {
    tcp::endpoint peer;
    tcp::socket stream(listener.get_executor());
    auto ec = co_await sys::accept_tcp(listener, stream, peer);
    if (ec) {
      // Closing the listener ends the loop. Other accept errors wait 200 ms first, so a lasting
      // failure does not spin.
      if (ec == asio::error::operation_aborted) co_return;
      log::warn(kListenerLog, "accept failed: {}", socket_error(ec).message);
      asio::steady_timer pause(listener.get_executor(), std::chrono::milliseconds(200));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    auto ticket = keeper->admit(peer);
    if (!ticket) {
      log::debug(kListenerLog, "refusing connection from {}: too many handshakes in progress", endpoint_text(peer));
      stream.close(ec);
      continue;
    }
    set_keepalive(stream);
    keeper->run(*ticket, std::move(stream), peer, identity(), events);
  }
}

}  // namespace quolla::net
