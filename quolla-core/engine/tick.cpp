// The tick: the edge dwell, the debounced clipboard read, the paced saves and the end of a dial
// the page shows as connecting when each is due; statistics, heartbeats, expiry of stale entries,
// reconnects, addresses and screens on their turns every one, two and five seconds. It runs only
// in a 50 ms slot where a duty is due.
#include <algorithm>

#include "quolla-core/engine/clip_sync.hpp"
#include "quolla-core/engine/copies.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/handover.hpp"
#include "quolla-core/engine/input/input.hpp"
#include "quolla-core/engine/loop.hpp"
#include "quolla-core/engine/pairing_flow.hpp"
#include "quolla-core/engine/transfers.hpp"
#include "quolla-core/net/address.hpp"

namespace quolla::engine {
namespace {

constexpr auto kNearbyExpiry = std::chrono::seconds(12);
constexpr auto kReconnectAfter = std::chrono::seconds(4);
constexpr auto kSuccessShownFor = std::chrono::seconds(3);
constexpr auto kFailureShownFor = std::chrono::seconds(30);
// A connect and its handshake end within 14 s; a pairing still without a session after this
// never got one (the connection was refused at the door, or went to this computer itself).
constexpr auto kPairingConnectLimit = std::chrono::seconds(20);

net::Clock::Duration since(const Engine& e, net::Clock::TimePoint then) {
  auto now = e.clock->now();
  return now > then ? now - then : net::Clock::Duration::zero();
}

void refresh_stats(Engine& e) {
  e.stats.events_per_sec = std::exchange(e.input.events_count, 0);
  e.stats.bytes_sent = e.byte_counters->sent.load();
  e.stats.bytes_received = e.byte_counters->received.load();
  e.stats.uptime_secs = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since(e, e.started)).count());
  if (e.settings.advanced.show_stats) e.dirty = true;
}

void ping_peers(Engine& e) {
  const std::uint64_t t = e.clock->now_ms();
  for (const auto& [peer, session_id] : e.registry.peer_sessions) {
    auto s = e.registry.sessions.find(session_id);
    if (s == e.registry.sessions.end()) continue;
    s->second.pings.add(t, e.clock->now());
    net::session_queue(s->second.handle, protocol::Ping{t}, e.registry.unflushed);
  }
}

void expire_nearby(Engine& e) {
  auto removed = std::erase_if(e.registry.nearby, [&](const auto& entry) {
    return std::chrono::duration_cast<std::chrono::seconds>(since(e, entry.second.seen_at)) >= kNearbyExpiry;
  });
  if (removed > 0) e.dirty = true;
}

// Pairing-only sessions past their limit, and paired computers' sessions that have not greeted in
// time (handover.hpp).
void expire_sessions(Engine& e) {
  std::vector<std::pair<std::uint64_t, const char*>> expired;
  for (const auto& [id, s] : e.registry.sessions) {
    if (s.trusted) {
      if (!s.hello_seen && since(e, s.trusted_at) > kGreetingLimit) expired.emplace_back(id, "no greeting in time");
      continue;
    }
    auto limit = e.pairing.current && e.pairing.current->session == id ? kBoundPairingLimit : kPairingOnlyLimit;
    if (since(e, s.connected_at) > limit) expired.emplace_back(id, "pairing timed out");
  }
  for (auto [id, reason] : expired) close_session(e, id, reason);
}

void fail_stalled_pairing(Engine& e) {
  auto& p = e.pairing.current;
  if (!p || p->session || p->ended_at || p->stage != PairingStage::connecting) return;
  if (since(e, p->started_at) > kPairingConnectLimit)
    fail_pairing(e, "Couldn't reach that computer. Make sure Quolla is open on it and both are on the same network.");
}

void clear_ended_pairing(Engine& e) {
  if (!e.pairing.current || !e.pairing.current->ended_at) return;
  auto shown_for = e.pairing.current->stage == PairingStage::success ? kSuccessShownFor : kFailureShownFor;
  if (since(e, *e.pairing.current->ended_at) > shown_for) {
    e.pairing.current.reset();
    e.dirty = true;
  }
}

// A computer shown as connecting turns offline on the page when its dial is too old, though
// nothing else changed.
void publish_connecting_ended(Engine& e) {
  if (auto due = connecting_ends_due(e); due && e.clock->now() >= *due) e.dirty = true;
}

void check_screens(Engine& e) {
  auto list = e.platform->list_screens();
  if (list.empty() || list == e.local_screens) return;
  e.local_screens = std::move(list);
  broadcast(e, protocol::Screens{e.local_screens});
  arrange_new_devices(e);
  rebuild_world(e);
  e.dirty = true;
}

}  // namespace

std::vector<std::pair<std::string, asio::ip::tcp::endpoint>> reconnect_candidates(const Engine& e) {
  std::vector<std::pair<std::string, asio::ip::tcp::endpoint>> out;
  for (const auto& [id, peer] : e.trust.peers) {
    if (!peer.enabled || e.registry.peer_sessions.contains(id)) continue;
    if (auto last = e.registry.last_attempts.find(id);
        last != e.registry.last_attempts.end() && since(e, last->second) <= kReconnectAfter)
      continue;
    std::optional<asio::ip::tcp::endpoint> at;
    if (auto n = e.registry.nearby.find(id); n != e.registry.nearby.end()) {
      at = n->second.address;
    } else if (peer.last_address) {
      if (auto address = net::parse_socket_address(*peer.last_address))
        at = asio::ip::tcp::endpoint(address->address(), address->port());
    }
    if (auto self = e.registry.reached_self.find(id); at && self != e.registry.reached_self.end() && self->second == *at)
      continue;
    if (at) out.emplace_back(id, *at);
  }
  return out;
}

void reconnect_peers(Engine& e) {
  for (auto& [peer, address] : reconnect_candidates(e)) spawn_connect(e, address, net::conn_kind::Trusted{peer});
}

void tick(Engine& e) {
  auto& turn = e.schedule;
  const auto slot = turn.slot_of(e.clock->now());
  turn.last_slot = slot;
  // Turns missed while the loop was busy are not made up: the next falls on the next multiple.
  auto take_turn = [slot](std::uint64_t& next, std::uint64_t every) {
    if (slot < next) return false;
    next = (slot / every + 1) * every;
    return true;
  };
  // A pointer resting against an edge switches once the dwell has passed, without more motion.
  if (e.input.recheck_edge && !e.input.controlled) {
    auto at = e.platform->cursor_pos();
    edge_test(e, at.x, at.y, 0, 0);
  }
  start_clip_read(e);
  flush_peer_saves(e);
  hand_over_file_data(e);
  tell_held_notices(e);
  publish_connecting_ended(e);
  if (take_turn(turn.next_second, kSecondSlots)) {
    refresh_stats(e);
    ping_peers(e);
    expire_nearby(e);
    expire_sessions(e);
    fail_offers_not_made_again(e);
    clear_ended_pairing(e);
    fail_stalled_pairing(e);
    reconnect_peers(e);
    cap_finished_transfers(e);
    expire_copies(e);
    release_offer_memory(e);
    if (take_turn(turn.next_addresses, kAddressesSlots)) refresh_addresses(e);
  }
  if (take_turn(turn.next_screens, kScreensSlots)) check_screens(e);
}

net::Clock::TimePoint next_tick_at(const Engine& e) {
  const auto& turn = e.schedule;
  // The per-second duties come every second whatever happens: the statistics count events per
  // second and connected peers get their heartbeat. The others say when they are due.
  auto slot = std::min({turn.next_second, turn.next_screens, turn.next_addresses});
  for (auto due : {edge_recheck_due(e), clip_read_due(e), peer_saves_due(e), publish_due(e), file_data_due(e),
                   held_notices_due(e), connecting_ends_due(e)})
    if (due) slot = std::min(slot, turn.slot_from(*due));
  return turn.start_of(std::max(slot, turn.last_slot + 1));
}

}  // namespace quolla::engine
