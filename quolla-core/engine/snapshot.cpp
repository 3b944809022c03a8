/*
 * Turns the engine's state into the AppState snapshot the page shows. Paired computers come from
 * the trust store, each marked connected when it has a current session, connecting for a short
 * while after a dial, or offline otherwise. Nearby computers that are not paired follow as nearby
 * entries. build_state assembles the whole snapshot, and connecting_ends_due tells the tick when a
 * peer shown as connecting runs out, so a fresh snapshot goes out even though nothing else
 * changed.
 */
#include <algorithm>

#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/pairing_flow.hpp"
#include "quolla-core/engine/transfers.hpp"
#include "quolla-core/net/socket_error.hpp"

namespace quolla::engine {
namespace {

// A dial counts as connecting for this long: after a dial at t=10 s the peer shows as connecting
// until t=15 s, then offline.
inline constexpr auto kConnectingFor = std::chrono::seconds(5);

// Null when the peer has no current session, or when its entry points at a session id the registry
// no longer holds.
const SessionEntry* session_of(const Engine& e, const std::string& peer_id) {
  auto it = e.registry.peer_sessions.find(peer_id);
  if (it == e.registry.peer_sessions.end()) return nullptr;
  auto s = e.registry.sessions.find(it->second);
  return s == e.registry.sessions.end() ? nullptr : &s->second;
}

// Until when an enabled paired computer without a session shows as connecting: kConnectingFor
// after its last dial. None when it is not dialed or is disabled.
std::optional<net::Clock::TimePoint> connecting_until(const Engine& e, const TrustedPeer& peer) {
  auto a = e.registry.last_attempts.find(peer.id);
  if (!peer.enabled || a == e.registry.last_attempts.end()) return std::nullopt;
  return a->second + kConnectingFor;
}

PeerView paired_view(const Engine& e, const TrustedPeer& peer) {
  PeerView v;
  v.id = peer.id;
  v.name = peer.name;
  v.os = peer.os;
  v.paired = true;
  v.screens = peer.screens;
  v.enabled = peer.enabled;
  v.version = peer.version;
  auto key = crypto::base64_decode(peer.public_key);
  // A public key that does not decode as base64 gives the fingerprint of an empty byte string
  // instead of failing the snapshot.
  v.fingerprint = fingerprint(key ? *key : crypto::Bytes{});

  if (const auto* session = session_of(e, peer.id)) {
    v.status = PeerStatus::connected;
    v.address = net::endpoint_text(session->handle.peer_address);
    // rtt is held in microseconds and shown in whole milliseconds, capped at 9999: 12,345,678 us
    // gives 12345 ms, which is shown as 9999.
    if (session->rtt) v.rtt_ms = static_cast<std::uint32_t>(std::min<std::int64_t>(session->rtt->count() / 1000, 9999));
    // A connected peer is being seen right now, so the current time is shown in place of the
    // stored last_seen.
    v.last_seen = e.clock->now_ms();
  } else {
    auto until = connecting_until(e, peer);
    v.status = until && e.clock->now() < *until ? PeerStatus::connecting : PeerStatus::offline;
    v.address = peer.last_address;
    v.last_seen = peer.last_seen;
  }
  v.controlling = e.input.controlled == peer.id;
  v.controlling_me = e.input.controller == peer.id;
  return v;
}

PeerView nearby_view(const NearbyDevice& d) {
  PeerView v;
  v.id = d.id;
  v.name = d.name;
  v.os = d.os;
  v.fingerprint = d.fingerprint;
  v.address = net::endpoint_text(d.address);
  v.last_seen = d.last_seen;
  v.status = PeerStatus::nearby;
  return v;
}

std::vector<Warning> warnings(const Engine& e, platform::PermissionState permission) {
  std::vector<Warning> out;
  if (e.network_notice) out.push_back({"port", "warn", "Network", *e.network_notice});
  // Not added when permission is denied; that case still reaches the page through the Permissions
  // built in build_state.
  if (e.input.capture_state == CaptureState::failed && permission != platform::PermissionState::denied)
    out.push_back({"capture", "error", "Keyboard and mouse sharing is off",
                   e.input.capture_detail.value_or("Quolla couldn't watch the keyboard and mouse.")});
  // Only checked while this computer is controlling a peer.
  if (e.input.controlled && e.platform->secure_input_active())
    out.push_back({"secure-input", "warn", "Secure keyboard entry is on",
                   "An app on this Mac (often a password field or a terminal) is protecting the keyboard, so "
                   "typing stays on this Mac until it's turned off."});
  return out;
}

PairingView pairing_view(const PairingState& p) {
  PairingView v;
  v.peer_id = p.peer_id.value_or("");
  // An empty name, as when the other side has not yet sent one, shows as "New device".
  v.peer_name = p.peer_name.empty() ? "New device" : p.peer_name;
  v.os = p.peer_os;
  v.role = p.role;
  v.stage = p.stage;
  if (p.code) v.code = shown_code(p.code->str());
  v.error = p.error;
  return v;
}

InputPermission to_view(platform::PermissionState p) {
  switch (p) {
    case platform::PermissionState::granted: return InputPermission::granted;
    case platform::PermissionState::denied: return InputPermission::denied;
    case platform::PermissionState::not_required: return InputPermission::not_required;
  }
  // Reached only for a value outside the listed enumerators.
  return InputPermission::not_required;
}

}  // namespace

std::optional<net::Clock::TimePoint> connecting_ends_due(const Engine& e) {
  // A snapshot due anyway goes first; this is asked again after it.
  if (e.dirty) return std::nullopt;
  std::optional<net::Clock::TimePoint> first;
  for (const auto& [id, peer] : e.trust.peers) {
    auto until = connecting_until(e, peer);
    if (!until || session_of(e, id)) continue;
    // The last snapshot showed it as connecting: dialed by then, and running out after it.
    const bool shown = *until - kConnectingFor <= e.last_publish && e.last_publish < *until;
    // The earliest end wins. For example, a dial at 10 s gives until = 15 s; a publish at 12 s
    // means it was shown, so 15 s is returned, but after a publish at 16 s it is not counted.
    if (shown && (!first || *until < *first)) first = until;
  }
  return first;
}

AppState build_state(const Engine& e) {
  AppState s;
  auto identity = e.identity->get();
  s.me.id = e.own_id;
  s.me.name = e.device_name();
  s.me.os = e.os;
  s.me.version = e.version;
  s.me.fingerprint = fingerprint(identity->public_key);
  s.me.screens = e.local_screens;
  s.me.addresses = e.addresses;

  // Paired peers come first, in trust-store order. Nearby devices not already paired follow,
  // sorted by name, and stable_sort keeps equal names in the registry's order.
  for (const auto& [id, peer] : e.trust.peers) s.peers.push_back(paired_view(e, peer));
  std::vector<const NearbyDevice*> nearby;
  for (const auto& [id, d] : e.registry.nearby)
    if (!e.trust.peers.contains(id)) nearby.push_back(&d);
  std::stable_sort(nearby.begin(), nearby.end(),
                   [](const NearbyDevice* a, const NearbyDevice* b) { return a->name < b->name; });
  for (const auto* d : nearby) s.peers.push_back(nearby_view(*d));

  if (e.input.controlled) s.focus.remote_peer_id = *e.input.controlled;
  // Read once, so that the warnings and the Permissions in the snapshot agree.
  auto permission = e.platform->input_permission();
  s.warnings = warnings(e, permission);
  s.layout = clone_layout(e.layout);
  s.locked = e.input.locked;
  s.paused = e.input.paused;
  s.transfers = transfer_views(e);
  s.permissions = Permissions{to_view(permission), e.input.capture_state, e.input.capture_detail};
  if (e.pairing.current) s.pairing = pairing_view(*e.pairing.current);
  s.stats = e.stats;
  return s;
}

}  // namespace quolla::engine
