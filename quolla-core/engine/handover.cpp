/*
 * Keeps two per-peer records next to the session table: the count of connection attempts under way
 * (registry.dialing) and the set of peers between sessions (registry.moving). dial_started and
 * dial_ended keep the count, and session_settled weighs it together with every trusted session
 * that has not greeted, using keeps_current's tie-break. check_settled releases held transfers
 * once that says settled. await_next_session marks a peer as moving while an ungreeted session
 * remains. session_greeted then carries its clipboard, transfers and control over, and
 * next_session_ended declares it gone when none is left.
 */
#include "quolla-core/engine/handover.hpp"

#include <algorithm>

#include "quolla-core/engine/clip_sync.hpp"
#include "quolla-core/engine/input/input.hpp"
#include "quolla-core/engine/transfers.hpp"
#include "quolla-core/log.hpp"

namespace quolla::engine {
namespace {

// The computer an attempt is meant to reach, when it names one.
const std::string* dialed_peer(const net::ConnKind& kind) {
  // Trusted attempts always name their peer; Pair attempts only once a peer_id is set; any other
  // kind names none and is never counted.
  if (auto* trusted = std::get_if<net::conn_kind::Trusted>(&kind)) return &trusted->peer_id;
  if (auto* pair = std::get_if<net::conn_kind::Pair>(&kind); pair && pair->peer_id) return &*pair->peer_id;
  return nullptr;
}

// A trusted session with this peer whose Hello has not yet been seen: one that may still become
// the peer's current session.
bool ungreeted(const SessionEntry& s, const std::string& peer_id) {
  return s.trusted && s.peer_id == peer_id && !s.hello_seen;
}

}  // namespace

bool keeps_current(const Engine& e, const std::string& peer_id, bool current_dialed_here, bool newer_dialed_here) {
  // The tie-break compares the id strings. With own id "a" and peer "b", here_wins is true: a
  // current session dialed here and a newer one the peer dialed gives true && !false, so the
  // current stays. If both were dialed here, the newer replaces it.
  const bool here_wins = e.own_id < peer_id;
  auto by_winner = [&](bool dialed_here) { return dialed_here == here_wins; };
  return by_winner(current_dialed_here) && !by_winner(newer_dialed_here);
}

void dial_started(Engine& e, const net::ConnKind& kind) {
  if (auto* peer = dialed_peer(kind)) ++e.registry.dialing[*peer];
}

std::optional<std::string> dial_ended(Engine& e, const net::ConnKind& kind) {
  auto* peer = dialed_peer(kind);
  if (!peer) return std::nullopt;
  // The entry is erased at zero, so a present entry always means an attempt still under way; a
  // kind with no entry is left alone but its peer is still returned.
  if (auto d = e.registry.dialing.find(*peer); d != e.registry.dialing.end() && --d->second == 0)
    e.registry.dialing.erase(d);
  return *peer;
}

bool session_settled(const Engine& e, const std::string& peer_id) {
  auto current = e.registry.peer_sessions.find(peer_id);
  if (current == e.registry.peer_sessions.end()) return false;
  auto session = e.registry.sessions.find(current->second);
  if (session == e.registry.sessions.end()) return false;
  const bool current_here = session->second.handle.initiator;
  // An attempt under way counts as a newer session dialed here; if such a session would win, the
  // current one is not final yet.
  if (e.registry.dialing.contains(peer_id) && !keeps_current(e, peer_id, current_here, true)) return false;
  // Every open ungreeted session of the peer is checked against the current one, by which side
  // dialed it.
  return std::none_of(e.registry.sessions.begin(), e.registry.sessions.end(), [&](const auto& other) {
    return ungreeted(other.second, peer_id) && !keeps_current(e, peer_id, current_here, other.second.handle.initiator);
  });
}

bool await_next_session(Engine& e, const std::string& peer_id) {
  // A peer turned off or forgotten would be refused there.
  auto trusted = e.trust.peers.find(peer_id);
  // Only an enabled, trusted peer waits, and only while it has some trusted session still without
  // a Hello.
  const bool next = trusted != e.trust.peers.end() && trusted->second.enabled &&
                    std::any_of(e.registry.sessions.begin(), e.registry.sessions.end(),
                                [&](const auto& s) { return ungreeted(s.second, peer_id); });
  if (next) e.registry.moving.insert(peer_id);
  return next;
}

void next_session_ended(Engine& e, const std::string& peer_id) {
  // Peers not marked as moving are left to other handling; a moving one with nothing left to wait
  // for is gone.
  if (e.registry.moving.contains(peer_id) && !await_next_session(e, peer_id)) peer_gone(e, peer_id);
}

void session_greeted(Engine& e, const std::string& peer_id) {
  // Nothing to move when the peer was not between sessions, as on its first Hello.
  if (e.registry.moving.erase(peer_id) == 0) return;
  log::info(kPeersLog, "{} moved to another connection", peer_id);
  // Copied content that was not confirmed on the old session goes again (clip_peer_back, or the
  // next switch); so do unanswered offers, and control of a driven peer.
  clip_session_ended(e, peer_id);
  move_peer_transfers(e, peer_id);
  move_control(e, peer_id);
}

void check_settled(Engine& e, const std::string& peer_id) {
  if (session_settled(e, peer_id)) release_held_transfers(e, peer_id);
}

}  // namespace quolla::engine
