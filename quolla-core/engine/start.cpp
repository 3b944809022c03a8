#include "quolla-core/engine/start.hpp"

#include <atomic>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/engine/loop.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/net/connection.hpp"
#include "quolla-core/net/discovery.hpp"
#include "quolla-core/net/socket_error.hpp"
#include "quolla-core/crypto/primitives.hpp"
#include <asio/redirect_error.hpp>

namespace quolla::engine {
namespace {

using asio::ip::tcp;

// Every tenth port after the first, saturating at the top of the range; the system's choice for 0.
std::vector<std::uint16_t> listener_candidates(std::uint16_t first) {
  if (first == 0) return {0};
  std::vector<std::uint16_t> ports;
  for (unsigned k = 0; k < 10; ++k) ports.push_back(static_cast<std::uint16_t>(std::min(65535u, first + k)));
  return ports;
}

Result<tcp::acceptor> bind_listener(const StartOptions& o, std::uint16_t first) {
  for (auto port : listener_candidates(first)) {
    tcp::acceptor acceptor(o.executor);
    asio::error_code ec;
    tcp::endpoint at(o.listen_address, port);
    acceptor.open(at.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
    log::warn(kEngineLog, "port {} unavailable: {}", port, net::socket_error(ec).message);
  }
  return fail(fmt::format("no free network port near {}", first));
}

// A handshake costs a task, a socket and up to its deadline before the peer has proved
// anything; past this many at once, new connections are closed unanswered.
constexpr std::size_t kMaxHandshakes = 64;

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

asio::awaitable<void> counted_accept(tcp::socket stream, tcp::endpoint peer, net::IdentityRef identity,
                                     net::ConnEventSink events, HandshakeSlot) {
  co_await net::accept_task(std::move(stream), peer, std::move(identity), std::move(events));
}

// Accepts session connections for the life of the program; each handshake runs in its own task.
asio::awaitable<void> accept_loop(tcp::acceptor listener, std::shared_ptr<SharedIdentity> identity,
                                  net::UnboundedSender<EngineEvent> events) {
  auto running = std::make_shared<std::atomic<std::size_t>>(0);
  for (;;) {
    asio::error_code ec;
    tcp::endpoint peer;
    auto stream = co_await listener.async_accept(peer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      log::warn(kEngineLog, "accept failed: {}", net::socket_error(ec).message);
      asio::steady_timer pause(listener.get_executor(), std::chrono::milliseconds(200));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    if (running->load() >= kMaxHandshakes) {
      log::debug(kEngineLog, "refusing connection from {}: too many handshakes in progress", net::endpoint_text(peer));
      stream.close(ec);
      continue;
    }
    net::set_keepalive(stream);
    auto executor = stream.get_executor();
    asio::co_spawn(executor,
                   counted_accept(std::move(stream), peer, identity->get(), net::sink_into(events),
                                  HandshakeSlot(running)),
                   asio::detached);
  }
}

// Hands every accepted beacon to the engine until either side has gone.
asio::awaitable<void> forward_beacons(net::Receiver<net::SeenBeacon> beacons,
                                      net::UnboundedSender<EngineEvent> events) {
  while (auto seen = co_await beacons.receive()) {
    if (!events.push(event::DeviceSeen{std::make_unique<net::SeenBeacon>(std::move(*seen))})) co_return;
  }
}

std::uint64_t first_transfer_id() {
  std::uint32_t r = 0;
  (void)crypto::random_bytes({reinterpret_cast<std::uint8_t*>(&r), sizeof r});
  return static_cast<std::uint64_t>(r) << 16;
}

}  // namespace

Result<EngineHandle> engine_start(StartOptions o, net::UnboundedSender<UiEvent> ui_events) {
  if (auto made = config::create_private_dirs(o.data_dir); !made) return tl::unexpected(made.error());

  auto settings = config::load_settings(config::settings_path(o.data_dir));
  config::sanitize_settings(settings);
  auto loaded = load_identity(config::identity_path(o.data_dir));
  if (!loaded) return tl::unexpected(loaded.error());
  auto trust = load_trust_store(config::peers_path(o.data_dir));
  auto layout = load_layout(config::layout_path(o.data_dir));

  const std::uint16_t first_port = o.port_override.value_or(settings.network.port);
  auto listener = bind_listener(o, first_port);
  if (!listener) return tl::unexpected(listener.error());
  asio::error_code ec;
  auto local = listener->local_endpoint(ec);
  if (ec) return tl::unexpected(Error{net::socket_error(ec).message});

  auto [commands_tx, commands_rx] = net::make_unbounded<EngineCommand>();
  auto [hooks_tx, hooks_rx] = net::make_unbounded<platform::HookEvent>();
  auto [events_tx, events_rx] = net::make_unbounded<EngineEvent>();
  auto [sessions_tx, sessions_rx] = net::make_unbounded<net::SessionEvent>();

  net::Advertisement first_ad;
  first_ad.beacon.port = local.port();
  first_ad.discovery_port = settings.network.port;
  auto e = std::make_unique<Engine>(Outboxes{std::move(ui_events), events_tx, sessions_tx},
                                    net::AdvertisementSender(std::move(first_ad)));
  e->data_dir = o.data_dir;
  e->version = o.version;
  e->settings = std::move(settings);
  e->trust = std::move(trust);
  e->layout = std::move(layout);
  e->port = local.port();
  if (first_port != 0 && e->port != first_port)
    e->network_notice = fmt::format("Port {} is in use, so Quolla is using {}.", first_port, e->port);
  e->hook_shared = platform::new_hook_shared(
      [hooks = hooks_tx](platform::HookEvent ev) { (void)hooks.push(std::move(ev)); });
  auto identity = std::make_shared<const StoredIdentity>(std::move(*loaded));
  e->own_id = identity_device_id(*identity);
  e->identity = std::make_shared<SharedIdentity>(identity);
  e->system_name = config::default_device_name();
  e->platform = o.platform;
  e->clipboard = o.clipboard;
  e->local_screens = o.platform->list_screens();
  e->advert_changed = std::make_shared<net::Notify>();
  e->next_transfer_id = first_transfer_id();
  e->byte_counters = std::make_shared<net::ByteCounters>();
  e->executor = o.executor;
  e->blocking = o.blocking;
  e->clock = o.clock;
  e->started = e->last_publish = e->clock->now();

  refresh_addresses(*e);
  refresh_advertisement(*e);
  save_layout(*e);
  rebuild_world(*e);
  apply_hotkeys(*e);

  asio::co_spawn(o.executor, accept_loop(std::move(*listener), e->identity, events_tx), asio::detached);

  if (o.allow_discovery) {
    auto socket = net::bind_discovery_socket(o.executor, e->settings.network.port, o.listen_address);
    if (socket) {
      auto [seen_tx, seen_rx] = net::make_unbounded<net::SeenBeacon>();
      net::DiscoveryTask task{std::move(*socket), e->advertisement.subscribe(), e->advert_changed,
                              std::move(seen_tx), o.blocking, o.clock};
      if (o.broadcast_targets) task.broadcast_targets = o.broadcast_targets;
      asio::co_spawn(o.executor, net::discovery_task(std::move(task)), asio::detached);
      asio::co_spawn(o.executor, forward_beacons(std::move(seen_rx), events_tx), asio::detached);
    } else {
      log::warn(kEngineLog, "discovery unavailable: {}", socket.error().message);
      if (!e->network_notice)
        e->network_notice = fmt::format(
            "Automatic discovery is unavailable ({}). Add devices by address instead.", socket.error().message);
    }
  }

  e->clipboard->watch_clipboard([events = events_tx] { (void)events.push(event::ClipboardChanged{}); });
  if (auto hooks = e->platform->start_hooks(e->hook_shared); !hooks) {
    e->capture_state = CaptureState::failed;
    e->capture_detail = hooks.error().message;
  }

  const std::uint16_t port = e->port;
  Inbox inbox{std::move(hooks_rx), std::move(sessions_rx), std::move(commands_rx), std::move(events_rx), nullptr};
  asio::co_spawn(asio::make_strand(o.executor), engine_loop(std::move(e), std::move(inbox)), asio::detached);
  return EngineHandle(std::move(commands_tx), port);
}

}  // namespace quolla::engine
