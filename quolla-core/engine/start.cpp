/*
 * Starts an engine from the data directory. It creates the directories, loads settings, identity,
 * trust store and layout, binds the listener and makes the channels that feed the engine loop.
 * Then it builds the Engine, starts the accept loop, discovery and the beacon forwarder, the
 * clipboard watcher and the input hooks, and hands the Engine to engine_loop. Every failure return
 * comes before any task is spawned. The caller keeps only the command sender and the bound port.
 */
#include "quolla-core/engine/start.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "quolla-core/async/strand.hpp"
#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/store.hpp"
#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/engine/copies.hpp"
#include "quolla-core/engine/input/input.hpp"
#include "quolla-core/engine/loop.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/net/discovery.hpp"
#include "quolla-core/net/listener.hpp"
#include "quolla-core/net/socket_error.hpp"

namespace quolla::engine {
namespace {

// Hands every accepted beacon to the engine until either side has gone.
asio::awaitable<void> forward_beacons(net::Receiver<net::SeenBeacon> beacons, net::UnboundedSender<EngineEvent> events) {
  // Stops when the beacon receiver yields nothing, or when the engine's event channel no longer
  // takes pushes.
  while (auto seen = co_await beacons.receive()) {
    if (!events.push(event::DeviceSeen{std::make_unique<net::SeenBeacon>(std::move(*seen))})) co_return;
  }
}

std::uint64_t first_transfer_id() {
  std::uint32_t r = 0;
  (void)crypto::random_bytes({reinterpret_cast<std::uint8_t*>(&r), sizeof r});
  // 32 random bits moved up 16 places, so the first id has its low 16 bits clear: r = 1 gives
  // 65536.
  return static_cast<std::uint64_t>(r) << 16;
}

}  // namespace

Result<EngineHandle> engine_start(StartOptions o, net::UnboundedSender<UiEvent> ui_events) {
  if (auto made = config::create_private_dirs(o.data_dir); !made) return tl::unexpected(made.error());
  // Runs only once the directories are known to exist.
  config::remove_stale_temps(o.data_dir);

  auto settings = config::load_settings(config::settings_path(o.data_dir));
  config::sanitize_settings(settings);
  auto loaded = load_identity(config::identity_path(o.data_dir));
  if (!loaded) return tl::unexpected(loaded.error());
  auto trust = load_trust_store(config::peers_path(o.data_dir));
  auto layout = load_layout(config::layout_path(o.data_dir));

  // A port_override replaces the configured port for the listener only; discovery below still uses
  // settings.network.port.
  const std::uint16_t first_port = o.port_override.value_or(settings.network.port);
  auto listener = net::bind_listener(o.executor, o.listen_address, first_port);
  if (!listener) return tl::unexpected(listener.error());
  asio::error_code ec;
  auto local = listener->local_endpoint(ec);
  // Without the bound port, neither the advertisement nor the returned handle can be filled in, so
  // startup fails here.
  if (ec) return tl::unexpected(Error{net::socket_error(ec).message});

  auto [commands_tx, commands_rx] = net::make_unbounded<EngineCommand>();
  auto [hooks_tx, hooks_rx] = net::make_unbounded<platform::HookEvent>();
  auto [events_tx, events_rx] = net::make_unbounded<EngineEvent>();
  auto [sessions_tx, sessions_rx] = net::make_unbounded<net::SessionEvent>();
  auto [transfers_tx, transfers_rx] = net::make_unbounded<files::WorkerEvent>();

  net::Advertisement first_ad;
  first_ad.beacon.port = local.port();
  // The beacon carries the port actually bound, which may differ from the configured port that
  // discovery listens on.
  first_ad.discovery_port = settings.network.port;
  auto e = std::make_unique<Engine>(Outboxes{std::move(ui_events), events_tx, sessions_tx, std::move(transfers_tx)},
                                    net::AdvertisementSender(std::move(first_ad)));
  e->data_dir = o.data_dir;
  e->version = o.version;
  e->settings = std::move(settings);
  e->trust = std::move(trust);
  e->layout = std::move(layout);
  e->port = local.port();
  // If the listener asked for 4000 but bound 4001, the page gets a notice. With port 0 the system
  // picks the port, and no notice is made.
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
  e->transfers.next_id = first_transfer_id();
  e->byte_counters = std::make_shared<net::ByteCounters>();
  e->executor = o.executor;
  e->blocking = o.blocking;
  e->clock = o.clock;
  // Both start at now, so uptime counts from here and connecting_ends_due has a publish time to
  // compare against.
  e->started = e->last_publish = e->clock->now();
  start_copies(*e, o.clipboard_folder.value_or(config::clipboard_temp_dir()));

  refresh_addresses(*e);
  refresh_advertisement(*e);
  arrange_new_devices(*e);
  rebuild_world(*e);
  apply_hotkeys(*e);

  asio::co_spawn(o.executor,
                 net::accept_loop(
                     std::move(*listener), [identity = e->identity] { return identity->get(); },
                     net::sink_into(events_tx)),
                 asio::detached);

  if (o.allow_discovery) {
    auto socket = net::bind_discovery_socket(o.executor, e->settings.network.port, o.listen_address);
    if (socket) {
      auto [seen_tx, seen_rx] = net::make_unbounded<net::SeenBeacon>();
      net::DiscoveryTask task{std::move(*socket), e->advertisement.subscribe(),
                              e->advert_changed,  std::move(seen_tx),
                              o.blocking,         o.clock};
      if (o.broadcast_targets) task.broadcast_targets = o.broadcast_targets;
      asio::co_spawn(o.executor, net::discovery_task(std::move(task)), asio::detached);
      asio::co_spawn(o.executor, forward_beacons(std::move(seen_rx), events_tx), asio::detached);
    } else {
      log::warn(kEngineLog, "discovery unavailable: {}", socket.error().message);
      // A port notice set earlier is kept, and this one is not shown.
      if (!e->network_notice)
        e->network_notice = fmt::format("Automatic discovery is unavailable ({}). Add devices by address instead.",
                                        socket.error().message);
    }
  }

  e->clipboard->watch_clipboard([events = events_tx] { (void)events.push(event::ClipboardChanged{}); });
  // A hook failure is recorded rather than failing startup; warnings in the snapshot then reports
  // it.
  if (auto hooks = e->platform->start_hooks(e->hook_shared); !hooks) {
    e->input.capture_state = CaptureState::failed;
    e->input.capture_detail = hooks.error().message;
  }

  // Copied before e is moved into engine_loop, since e is null afterwards.
  const std::uint16_t port = e->port;
  Inbox inbox{std::move(hooks_rx),  std::move(sessions_rx),  std::move(commands_rx),
              std::move(events_rx), std::move(transfers_rx), nullptr};
  // From here the Engine is owned by the loop, which runs on its own strand and takes input from
  // every receiver in the Inbox.
  asio::co_spawn(net::make_io_strand(o.executor), engine_loop(std::move(e), std::move(inbox)), asio::detached);
  return EngineHandle(std::move(commands_tx), port);
}

}  // namespace quolla::engine
