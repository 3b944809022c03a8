// What the engine's tasks report: finished and failed connections, resolved addresses, beacons.
#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/engine/clip_sync.hpp"
#include "quolla-core/engine/copies.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/handover.hpp"
#include "quolla-core/engine/pairing_flow.hpp"
#include "quolla-core/engine/peer_text.hpp"
#include "quolla-core/engine/transfers.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/net/frame.hpp"
#include "quolla-core/net/shares.hpp"
#include "quolla-core/net/socket_error.hpp"
#include "quolla-core/overloaded.hpp"
#include "quolla-core/text.hpp"

namespace quolla::engine {
namespace {

// Strangers' sessions cost memory and a frame buffer each and ask for nothing but pairing; a LAN
// never needs more than a few at once.
constexpr std::size_t kMaxPairingOnlySessions = 8;
// More computers than a page can list; beyond this a flood of made-up beacons only costs time.
constexpr std::size_t kMaxNearby = 256;

// A pairing that a new connection may still take up: under way, not yet bound, not ended.
bool open_pairing(const Engine& e) {
  return e.pairing.current && !e.pairing.current->session && !e.pairing.current->ended_at;
}

// Whether a stranger may have a session. When all places are taken, the oldest session of the
// address that holds most makes room, unless it carries the pairing under way: an address keeps
// its places only while no other address needs one, and a computer that tries again before its
// last session ended gets in. This computer's own pairing connection is no stranger's and takes
// no place.
bool room_for_stranger(Engine& e) {
  const auto& p = e.pairing.current;
  std::vector<std::pair<std::uint64_t, asio::ip::address>> strangers;  // oldest first: ids grow
  for (const auto& [id, s] : e.registry.sessions) {
    if (s.trusted || (p && p->role == PairingRole::initiator && p->session == id)) continue;
    strangers.emplace_back(id, s.handle.peer_address.address());
  }
  if (strangers.size() < kMaxPairingOnlySessions) return true;
  std::erase_if(strangers, [&](const auto& s) { return p && p->session == s.first; });
  auto oldest = net::oldest_of_largest_share(strangers.begin(), strangers.end(), [](const auto& s) { return s.second; });
  if (oldest == strangers.end()) return false;
  log::debug(kPeersLog, "closing a session from {} to make room for an unpaired computer", oldest->second.to_string());
  drop_session(e, oldest->first);
  return true;
}

// Whether a pairing connection was opened for the pairing now waiting for one: picking one
// computer and then another, or typing an address after picking one, leaves connections of the
// earlier choice under way, and those must not take over the later pairing.
bool for_open_pairing(const Engine& e, const net::conn_kind::Pair& kind) {
  return open_pairing(e) && kind.peer_id == e.pairing.current->peer_id;
}

void register_connection(Engine& e, event::Connected c) {
  auto& conn = *c.connection;
  const std::string id = device_id(conn.remote_static);
  auto* pair = std::get_if<net::conn_kind::Pair>(&c.kind);
  if (id == e.own_id) {
    // Pairing with oneself could never progress; say so instead of waiting.
    if (pair && for_open_pairing(e, *pair)) mark_pairing_failed(e, "That address is this computer's own.");
    // A paired computer's address that leads back here would be dialed every few seconds for
    // nothing while the computer itself is never tried.
    if (auto* expected = std::get_if<net::conn_kind::Trusted>(&c.kind))
      e.registry.reached_self[expected->peer_id] = conn.peer_address;
    return;
  }
  const bool trusted = find_trusted_peer(e.trust, conn.remote_static);
  if (auto* expected = std::get_if<net::conn_kind::Trusted>(&c.kind)) {
    if (!trusted || expected->peer_id != id) {
      log::warn(kPeersLog, "device at {} is not the paired device we expected", net::endpoint_text(conn.peer_address));
      return;
    }
  }
  if (!trusted && !(pair && for_open_pairing(e, *pair)) && !room_for_stranger(e)) {
    log::debug(kPeersLog, "refusing connection from {}: too many unpaired connections",
               net::endpoint_text(conn.peer_address));
    return;
  }

  const std::uint64_t session_id = e.registry.next_session_id++;
  const auto timeout = std::chrono::seconds(e.settings.network.heartbeat_timeout_secs);
  auto handle = net::start_session(std::move(conn), session_id, timeout, e.out.session_messages, e.byte_counters,
                                   trusted ? protocol::kMaxMessageSize : net::kPairingOnlyMaxMessage);
  e.registry.sessions.emplace(session_id, SessionEntry{.handle = std::move(handle),
                                                       .peer_id = id,
                                                       .connected_at = e.clock->now(),
                                                       .trusted_at = e.clock->now(),
                                                       .trusted = trusted});

  // A late or second connection cannot take over a pairing that is bound, over, or with another
  // computer.
  const bool for_pairing = pair && for_open_pairing(e, *pair);
  const bool expected_peer = pair && (!pair->peer_id || *pair->peer_id == id);
  if (trusted) {
    send_hello(e, session_id);
    // Pairing a computer that is paired already needs no code.
    if (for_pairing && expected_peer) {
      e.pairing.current->peer_id = id;
      auto t = e.trust.peers.find(id);
      e.pairing.current->peer_name = t == e.trust.peers.end() ? std::string() : t->second.name;
      mark_pairing_succeeded(e);
    } else if (for_pairing) {
      mark_pairing_failed(e, "A different computer answered at that address.");
    }
  } else if (pair) {
    if (!for_pairing) {
      drop_session(e, session_id);
      return;
    }
    if (!expected_peer) {
      mark_pairing_failed(e, "A different computer answered at that address.");
      drop_session(e, session_id);
      return;
    }
    auto& p = *e.pairing.current;
    p.session = session_id;
    p.peer_id = id;
    p.handshake_hash = e.registry.sessions.at(session_id).handle.handshake_hash;
    send_on_session(e, session_id, protocol::Pairing{protocol::Request{e.device_name(), e.os}});
  }
  apply_session_limit(e, session_id);
  e.dirty = true;
}

// The result of an attempt is looked at for whether it settles its peer's session only once a
// session it opened is registered: that one may still replace the current one.
void connected(Engine& e, event::Connected c) {
  const auto dialed = dial_ended(e, c.kind);
  register_connection(e, std::move(c));
  if (dialed) check_settled(e, *dialed);
}

void connect_failed(Engine& e, const event::ConnectFailed& f) {
  log::debug(kPeersLog, "connect failed ({}): {}", net::to_string(f.kind), f.error);
  if (auto dialed = dial_ended(e, f.kind)) check_settled(e, *dialed);
  auto* pair = std::get_if<net::conn_kind::Pair>(&f.kind);
  if (pair && for_open_pairing(e, *pair))
    mark_pairing_failed(
        e, "Couldn't reach that computer. Make sure Quolla is open on it and both are on the same network.");
}

void resolved(Engine& e, event::Resolved r) {
  if (!r.address) {
    // Only the pairing this address was typed for, and only while it still waits.
    if (open_pairing(e) && !e.pairing.current->peer_id && e.pairing.current->peer_name == r.text)
      mark_pairing_failed(e, "Couldn't find \u201c" + r.text + "\u201d on the network.");
    return;
  }
  auto& peers = e.settings.network.manual_peers;
  bool listed = std::any_of(peers.begin(), peers.end(),
                            [&](const std::string& p) { return text::trim(p) == text::trim(r.text); });
  if (!listed) {
    peers.push_back(r.text);
    (void)store_settings(e);
    refresh_advertisement(e);
  }
  spawn_connect(e, asio::ip::tcp::endpoint(r.address->address(), r.address->port()), net::conn_kind::Pair{});
}

void device_seen(Engine& e, const net::SeenBeacon& seen) {
  const auto& b = seen.beacon;
  if (b.magic != net::kBeaconMagic || b.id == e.own_id) return;
  auto key = crypto::base64_decode(b.key);
  if (!key || key->size() != sizeof(crypto::PublicKey) || device_id(*key) != b.id) return;

  asio::ip::tcp::endpoint address(seen.from.address(), b.port);
  std::string name = peer_name_text(b.name);
  auto old = e.registry.nearby.find(b.id);
  if (old == e.registry.nearby.end() && e.registry.nearby.size() >= kMaxNearby) {
    // Anyone can make up keys; the computer heard longest ago makes room.
    auto oldest = std::min_element(e.registry.nearby.begin(), e.registry.nearby.end(),
                                   [](const auto& a, const auto& b) { return a.second.seen_at < b.second.seen_at; });
    e.registry.nearby.erase(oldest);
  }
  bool changed = old == e.registry.nearby.end() || old->second.name != name || old->second.address != address;
  e.registry.nearby[b.id] = NearbyDevice{b.id, name, fingerprint(*key), e.clock->now(), address, e.clock->now_ms(),
                                         b.os};
  if (changed) e.dirty = true;
  e.registry.reached_self.erase(b.id);

  auto peer = e.trust.peers.find(b.id);
  if (peer == e.trust.peers.end()) return;
  auto stored = crypto::base64_decode(peer->second.public_key);
  if (!stored || *stored != *key) return;
  // Kept beyond the nearby entry's expiry, and saved with peers.json's next save.
  note_seen(e, b.id);
  if (!peer->second.enabled || e.registry.peer_sessions.contains(b.id)) return;
  auto last = e.registry.last_attempts.find(b.id);
  if (last != e.registry.last_attempts.end() && e.clock->now() - last->second <= std::chrono::seconds(2)) return;
  spawn_connect(e, address, net::conn_kind::Trusted{b.id});
}

}  // namespace

void handle_event(Engine& e, EngineEvent event) {
  std::visit(Overloaded{
                 [&](event::Connected& ev) { connected(e, std::move(ev)); },
                 [&](const event::ConnectFailed& ev) { connect_failed(e, ev); },
                 [&](event::Resolved& ev) { resolved(e, std::move(ev)); },
                 [&](const event::DeviceSeen& ev) { device_seen(e, *ev.seen); },
                 [&](event::ClipboardChanged&) { on_clipboard_changed(e); },
                 [&](event::ClipboardRead& ev) { on_clipboard_read(e, std::move(ev.snapshot)); },
                 [&](event::ClipboardApplied& ev) { on_clipboard_applied(e, std::move(ev)); },
                 [&](event::Manifest& ev) { on_manifest(e, std::move(ev)); },
                 [&](event::OfferRead& ev) { on_offer_read(e, std::move(ev)); },
                 [&](const event::CopiesNamed& ev) { on_copies_named(e, ev); },
                 [&](event::EarlierCopies& ev) { on_earlier_copies(e, std::move(ev)); },
             },
             event);
}

}  // namespace quolla::engine
