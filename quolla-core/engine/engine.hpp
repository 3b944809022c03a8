#pragma once
// The engine record: everything the running program knows, owned by the one engine task. Other
// threads and tasks reach it only through its inbox; the few shared pieces are behind their own
// locks or atomics. Each feature keeps its state in a part of its own (engine/<feature>_state.hpp,
// one member here), so that a feature's code touches its own state and the shared parts above.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "quolla-core/async/clock.hpp"
#include "quolla-core/clipboard/backend.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/layout.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/config/trust_store.hpp"
#include "quolla-core/crypto/pake.hpp"
#include "quolla-core/engine/app_state.hpp"
#include "quolla-core/engine/clip_state.hpp"
#include "quolla-core/engine/commands.hpp"
#include "quolla-core/engine/confirmations_state.hpp"
#include "quolla-core/engine/copies_state.hpp"
#include "quolla-core/engine/documents.hpp"
#include "quolla-core/engine/events.hpp"
#include "quolla-core/engine/input/input_state.hpp"
#include "quolla-core/engine/pairing_state.hpp"
#include "quolla-core/engine/peer_saves.hpp"
#include "quolla-core/engine/registry_state.hpp"
#include "quolla-core/engine/tick_state.hpp"
#include "quolla-core/engine/transfers_state.hpp"
#include "quolla-core/engine/ui_event.hpp"
#include "quolla-core/net/discovery.hpp"
#include "quolla-core/net/session.hpp"
#include "quolla-core/platform/hook_state.hpp"
#include "quolla-core/platform/platform.hpp"
#include "quolla-core/world.hpp"

namespace quolla::engine {

inline constexpr std::string_view kEngineLog = "quolla_core::engine";
inline constexpr std::string_view kPeersLog = "quolla_core::engine::peers";

// This computer's key pair as the connection tasks take it: a reader copies the reference under
// the read lock; a new identity replaces it under the write lock and applies to later connections.
class SharedIdentity {
 public:
  explicit SharedIdentity(net::IdentityRef identity) : current_(std::move(identity)) {}
  net::IdentityRef get() const {
    std::shared_lock lock(mutex_);
    return current_;
  }
  void set(net::IdentityRef identity) {
    std::unique_lock lock(mutex_);
    current_ = std::move(identity);
  }

 private:
  mutable std::shared_mutex mutex_;
  net::IdentityRef current_;
};

// The sending ends the engine keeps for its tasks; they never close while the loop runs.
struct Outboxes {
  net::UnboundedSender<UiEvent> ui_events;
  net::UnboundedSender<EngineEvent> engine_events;
  net::UnboundedSender<net::SessionEvent> session_messages;
  net::UnboundedSender<files::WorkerEvent> transfer_events;  // every transfer worker reports here
};

struct Engine {
  Engine(Outboxes outboxes, net::AdvertisementSender advert)
      : out(std::move(outboxes)), advertisement(std::move(advert)) {}

  // Configuration, identity and geometry.
  std::filesystem::path data_dir;
  std::string version;
  std::string system_name;
  config::Settings settings;
  std::string own_id;
  Os os = kThisOs;
  std::shared_ptr<SharedIdentity> identity;
  TrustStore trust;
  Layout layout;
  World world;
  std::vector<Screen> local_screens;
  std::vector<std::string> addresses;
  std::uint16_t port = 0;
  std::optional<std::string> network_notice;
  SaveFailures save_failures;

  // Platform objects, shared with the shell.
  std::shared_ptr<platform::Platform> platform;
  std::shared_ptr<clipboard::ClipboardBackend> clipboard;
  std::shared_ptr<platform::HookShared> hook_shared;

  // Runtime, clock and what the engine's tasks report through.
  asio::any_io_executor executor;
  asio::any_io_executor blocking;  // worker threads for blocking calls
  std::shared_ptr<net::Clock> clock;
  Outboxes out;
  std::shared_ptr<net::ByteCounters> byte_counters;
  net::AdvertisementSender advertisement;
  std::shared_ptr<net::Notify> advert_changed;

  // Each feature's own part, in its own header.
  Registry registry;
  Pairing pairing;
  Input input;
  Transfers transfers;
  Confirmations confirmations;
  ClipSync clip;
  ReceivedCopies copies;
  // Documents and relays that peers' messages asked for, coalesced.
  PeerSaves peer_saves;

  // Publication and statistics.
  bool dirty = true;
  net::Clock::TimePoint last_publish;
  net::Clock::TimePoint started;
  Stats stats;
  TickSchedule schedule;

  // The name this computer shows: the configured one, else the system's.
  const std::string& device_name() const {
    return settings.general.device_name.empty() ? system_name : settings.general.device_name;
  }
};

// The snapshot the page shows; reads the engine, changes nothing.
AppState build_state(const Engine& e);
// When a paired computer that the last snapshot showed as connecting turns offline, its dial
// grown too old: a snapshot is due then. None while one is due anyway.
std::optional<net::Clock::TimePoint> connecting_ends_due(const Engine& e);

void handle_command(Engine& e, EngineCommand command);
void handle_event(Engine& e, EngineEvent event);
void handle_session_message(Engine& e, net::SessionEvent event);
// Runs the duties due in the current slot (tick.cpp); next_tick_at is the start of the next
// slot in which one is due.
void tick(Engine& e);
net::Clock::TimePoint next_tick_at(const Engine& e);

// Peers: the current session of a peer (none when it has no live, accepted session), one
// message to a peer or on a session, a copy of one message to every peer (but one).
SessionEntry* current_session(Engine& e, const std::string& peer_id);
// send_to_peer is true when the message was queued on the peer's current session.
bool send_to_peer(Engine& e, const std::string& peer_id, protocol::WireMsg message);
// A bulk message with a confirming Ping behind it (confirmations.hpp), both or neither; true when
// they were queued on the peer's current session.
bool send_confirmed(Engine& e, const std::string& peer_id, protocol::WireMsg message, std::uint64_t ping);
void send_on_session(Engine& e, std::uint64_t session_id, protocol::WireMsg message);
void broadcast(Engine& e, const protocol::WireMsg& message, const std::string* except = nullptr);
// The sending end of a peer's bulk queue, for file senders.
std::optional<net::BoundedSender<protocol::WireMsg>> session_by_peer(Engine& e, const std::string& peer_id);
void send_hello(Engine& e, std::uint64_t session_id);
void spawn_connect(Engine& e, const asio::ip::tcp::endpoint& address, net::ConnKind kind);
// Sets how long the session may stay silent: the heartbeat time-out once trusted, the pairing's
// limit while it only pairs.
void apply_session_limit(Engine& e, std::uint64_t session_id);
// Removes a session without a word; dropping its handle closes the connection. A pairing bound
// to it that had not succeeded fails; when it was the peer's current session, the peer is gone.
void drop_session(Engine& e, std::uint64_t session_id);
// Removes a session at once but closes it only after a short delay, so that what was queued on
// it last (a notice, an abort) still goes out.
void drop_session_after_send(Engine& e, std::uint64_t session_id);
void close_session(Engine& e, std::uint64_t session_id, std::string reason);
void peer_gone(Engine& e, const std::string& peer_id);
// A paired computer was heard from now (its Hello, its beacon, the end of its session): its
// last-seen time, which peers.json keeps; the caller saves when it should.
void note_seen(Engine& e, const std::string& peer_id);
// Before the engine stops: every connected computer was seen until now, and peers.json is to say so.
void note_connected_peers_seen(Engine& e);
void forget_peer(Engine& e, const std::string& peer_id, bool notify);
std::string peer_name(const Engine& e, const std::string& id);

// Trusted, enabled peers without a session and not tried within the last 4 s, with the address
// of their latest beacon or else their last address, unless that address answered as this
// computer itself; in id order.
std::vector<std::pair<std::string, asio::ip::tcp::endpoint>> reconnect_candidates(const Engine& e);
// Dials every reconnect candidate: by the tick, and once when the engine starts.
void reconnect_peers(Engine& e);

// Takes a peer's layout when it is newer than ours, and passes it on to the other peers.
void apply_remote_layout(Engine& e, const std::string& sender, Layout incoming);

// The discovery advertisement from the current settings, identity and port.
void refresh_advertisement(Engine& e);
void refresh_addresses(Engine& e);
// Who made the arrangement change: this computer (its start, its own screens), or a peer's
// message, whose saves and relays are paced (peer_saves.hpp).
enum class ArrangedFor { this_computer, peer };
// Gives devices without a place in the layout one beside the others, saves the layout and tells
// the peers, when there are any; whether it placed any.
bool arrange_new_devices(Engine& e, ArrangedFor cause = ArrangedFor::this_computer);
void rebuild_world(Engine& e);

}  // namespace quolla::engine
