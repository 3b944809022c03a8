#include "quolla-core/net/discovery.hpp"

#include <atomic>
#include <exception>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/log.hpp"
#include "quolla-core/sys/socket.hpp"

namespace quolla::net {

using asio::ip::udp;

namespace {

constexpr std::size_t kSweepAbove = 256;
constexpr std::chrono::seconds kForgetAfter{30};
constexpr std::chrono::milliseconds kReceiveErrorPause{50};

// A failed send is skipped: the next address follows.
asio::awaitable<void> send_quietly(udp::socket& socket, const std::string& datagram, const udp::endpoint& to) {
  (void)co_await socket.async_send_to(asio::buffer(datagram), to, asio::experimental::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> announce_loop(std::shared_ptr<DiscoveryTask> task) {
  auto& t = *task;
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    const Advertisement ad = t.advertisement.borrow_and_mark();
    const std::string datagram = write_beacon(ad.beacon);
    if (ad.broadcast_enabled) {
      for (const auto& target : t.broadcast_targets())
        co_await send_quietly(t.socket, datagram, udp::endpoint(target, ad.discovery_port));
    }
    for (const auto& peer : ad.manual_peers) {
      if (auto to = co_await resolve_address(peer, ad.discovery_port, t.blocking))
        co_await send_quietly(t.socket, datagram, *to);
    }

    // The pause ends early for a newer advertisement, a poke, or the sender going away. With
    // nowhere to announce to (discovery off, no manual address) only those can give the next
    // cycle something to send: it waits for them alone, and the program sleeps meanwhile.
    auto wakeup = std::make_shared<Wakeup>(executor);
    auto on_change = t.advertisement.subscribe(wakeup);
    auto on_poke = t.announce_now->subscribe(wakeup);
    Subscription on_time;
    if (ad.broadcast_enabled || !ad.manual_peers.empty())
      on_time = t.clock->wake_at(t.clock->now() + kAnnouncePause, wakeup);
    co_await wakeup->wait();
    if (t.advertisement.is_closed()) co_return;
  }
}

asio::awaitable<void> receive_beacons(std::shared_ptr<DiscoveryTask> task) {
  auto& t = *task;
  // One byte more than a beacon may have, so that a longer datagram shows even where the
  // system cuts it to the buffer without saying so.
  std::vector<char> buffer(kMaxBeaconBytes + 1);
  ReplyLimiter last_reply;
  for (;;) {
    udp::endpoint from;
    auto [ec, n] = co_await t.socket.async_receive_from(asio::buffer(buffer), from,
                                                        asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) {
      log::trace(kDiscoveryLog, "discovery recv: {}", os_error(ec.value()).message);
      co_await sleep_for(*t.clock, kReceiveErrorPause);
      continue;
    }
    if (n > kMaxBeaconBytes) continue;
    auto beacon = read_beacon(std::string_view(buffer.data(), n));
    if (!beacon) continue;
    const Advertisement ad = t.advertisement.borrow();
    if (beacon->magic != kBeaconMagic || beacon->key == ad.beacon.key) continue;
    // Answers are never answered, so two computers cannot keep each other talking.
    if (!beacon->reply && last_reply.admit(from, t.clock->now())) {
      Beacon answer = ad.beacon;
      answer.reply = true;
      co_await send_quietly(t.socket, write_beacon(answer), from);
    }
    if (!t.seen.push(SeenBeacon{std::move(*beacon), from})) co_return;
  }
}

void log_failure(const char* loop, const std::exception_ptr& e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    log::error(kDiscoveryLog, "{} failed: {}", loop, x.what());
  } catch (...) {
    log::error(kDiscoveryLog, "{} failed", loop);
  }
}

}  // namespace

Result<udp::socket> bind_discovery_socket(const asio::any_io_executor& executor, std::uint16_t port,
                                          const asio::ip::address_v4& address) {
  auto fd = sys::open_udp_v4_socket();
  if (!fd) return tl::unexpected(fd.error());
  udp::socket socket(executor);
  asio::error_code ec;
  socket.assign(udp::v4(), *fd, ec);
  if (ec) {
    sys::close_socket(*fd);
    return tl::unexpected(os_error(ec.value()));
  }
  // From here on the socket closes itself on every failure.
  if (ec = sys::prepare_to_bind(socket.native_handle()); ec) return tl::unexpected(os_error(ec.value()));
  if (socket.set_option(udp::socket::broadcast(true), ec); ec) return tl::unexpected(os_error(ec.value()));
  if (socket.bind(udp::endpoint(address, port), ec); ec) return tl::unexpected(os_error(ec.value()));
  return socket;
}

bool ReplyLimiter::admit(const udp::endpoint& from, Clock::TimePoint now) {
  bool answer = true;
  auto it = last_reply_.find(from);
  if (it != last_reply_.end()) {
    // A time in the future counts as just now.
    auto elapsed = now > it->second ? now - it->second : Clock::Duration::zero();
    answer = elapsed > kReplyInterval;
  }
  if (answer) last_reply_[from] = now;
  if (last_reply_.size() > kSweepAbove)
    std::erase_if(last_reply_, [now](const auto& entry) { return entry.second <= now - kForgetAfter; });
  return answer;
}

asio::awaitable<void> discovery_task(DiscoveryTask task) {
  auto executor = co_await asio::this_coro::executor;
  // Both loops share the socket; the strand keeps them from running at the same moment.
  auto strand = asio::make_strand(executor);
  auto shared = std::make_shared<DiscoveryTask>(std::move(task));
  auto both_ended = std::make_shared<Wakeup>(executor);
  auto running = std::make_shared<std::atomic<int>>(2);
  auto on_end = [both_ended, running](const char* loop) {
    return [=](const std::exception_ptr& e) {
      log_failure(loop, e);
      if (--*running == 0) both_ended->wake();
    };
  };
  asio::co_spawn(strand, announce_loop(shared), on_end("announcing"));
  asio::co_spawn(strand, receive_beacons(shared), on_end("receiving"));
  co_await both_ended->wait();
}

}  // namespace quolla::net
