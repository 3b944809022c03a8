/*
 * Runs both sides of a code pairing on the engine task. The initiator calls pair_start and dials.
 * The responder answers a Request with a Challenge carrying its PAKE message and shows a fresh
 * code. The initiator types that code in pair_submit and sends a Response with its own PAKE
 * message and a confirm tag. The responder checks the tag and answers with its Confirm. Every step
 * reads and writes the single e.pairing.current, and replies to a pairing are acted on only from
 * its bound session. Every ending goes through end_pairing, which wipes the secrets and keeps the
 * outcome for the page.
 */
#include "quolla-core/engine/pairing_flow.hpp"

#include "quolla-core/engine/notices.hpp"
#include "quolla-core/engine/peer_text.hpp"
#include "quolla-core/overloaded.hpp"

namespace quolla::engine {
namespace {

// Sent for every refusal of a Request: another pairing still running, a request within a second, a
// locked-out source, or a code that could not be made.
constexpr const char* kBusy = "The other computer is busy. Try again in a moment.";
constexpr const char* kCodeMismatch = "The code didn't match. Try again with the new code.";
constexpr const char* kCancelled = "Pairing was cancelled on the other computer.";
// Anyone on the network may ask to pair once a second; the desktop hears of it less often. The
// code is on the page all the same.
constexpr auto kAnnounceInterval = std::chrono::seconds(10);

// The caller fills in session, peer and stage; only role and started_at are set here.
PairingState new_pairing(Engine& e, PairingRole role) {
  PairingState p;
  p.role = role;
  p.started_at = e.clock->now();
  return p;
}

// True only when a pairing exists and its session is this one; an unset session never matches.
bool bound_to(const Engine& e, std::uint64_t session_id) {
  return e.pairing.current && e.pairing.current->session == session_id;
}

void send_pair(Engine& e, std::uint64_t session_id, protocol::PairMsg m) {
  send_on_session(e, session_id, protocol::Pairing{std::move(m)});
}

crypto::Bytes bytes_of(std::span<const std::uint8_t> s) { return crypto::Bytes(s.begin(), s.end()); }

// Returns a default-constructed address when the session is gone, and the code guard then counts
// against that address.
asio::ip::address source_of(const Engine& e, std::uint64_t session_id) {
  auto s = e.registry.sessions.find(session_id);
  return s == e.registry.sessions.end() ? asio::ip::address() : s->second.handle.peer_address.address();
}

// busy is only another session's pairing that has not ended; an ended one does not block. too_soon
// is measured from the last accepted Request from anyone, so a Request 0.4 s after it is refused
// with kBusy.
void request(Engine& e, std::uint64_t session_id, protocol::Request r) {
  const bool busy = e.pairing.current && !bound_to(e, session_id) && !e.pairing.current->ended_at;
  const bool too_soon = e.pairing.last_request && e.clock->now() - *e.pairing.last_request < std::chrono::seconds(1);
  auto s = e.registry.sessions.find(session_id);
  if (s == e.registry.sessions.end()) return;
  // A pairing that succeeded on this session is done; a late request does not reopen it.
  if (bound_to(e, session_id) && e.pairing.current->stage == PairingStage::success) return;
  if (busy || too_soon || e.pairing.code_guard.locked_out(s->second.handle.peer_address.address(), e.clock->now()))
    return send_pair(e, session_id, protocol::Abort{kBusy});

  // Only an accepted request moves last_request, so refused ones do not stretch the one-second
  // wait.
  e.pairing.last_request = e.clock->now();
  auto code = pairing::random_code();
  // The PAKE starts from the code and the session's handshake hash, tying the exchange to this
  // connection; a failure to make the code takes the same Abort path.
  auto started = code ? pairing::pake_start(crypto::as_bytes(*code), s->second.handle.handshake_hash)
                      : Result<pairing::PakeStart>(tl::unexpected(code.error()));
  if (!started) {
    if (code) crypto::wipe(*code);
    return send_pair(e, session_id, protocol::Abort{kBusy});
  }

  PairingState p = new_pairing(e, PairingRole::responder);
  p.session = session_id;
  p.pake = std::move(started->state);
  p.peer_name = peer_name_text(r.name);
  p.handshake_hash = s->second.handle.handshake_hash;
  p.peer_id = s->second.peer_id;
  // The code moves into the pairing, and the moved-from original is wiped too.
  p.code.emplace(std::move(*code));
  crypto::wipe(*code);
  p.peer_os = r.os;
  p.stage = PairingStage::show_code;
  // The Challenge is queued before the pairing is stored; apply_session_limit must run after
  // storing to see this session as bound and give it kBoundPairingLimit.
  send_pair(e, session_id, protocol::Challenge{e.device_name(), e.os, bytes_of(started->message)});
  e.pairing.current = std::move(p);
  apply_session_limit(e, session_id);

  const auto& announced = e.pairing.last_announced;
  // Window and notification come at most once per kAnnounceInterval, and a clock reading earlier
  // than the last announcement also counts as due. Example: accepted requests at 0 s, 4 s and 11 s
  // announce at 0 s and 11 s.
  if (!announced || e.clock->now() < *announced || e.clock->now() - *announced >= kAnnounceInterval) {
    e.pairing.last_announced = e.clock->now();
    show_window(e);
    post_notification(e, e.pairing.current->peer_name + " wants to pair",
                      "Enter " + shown_code(e.pairing.current->code->str()) + " on " + e.pairing.current->peer_name +
                          ".");
  }
  e.dirty = true;
}

// Only the initiator's bound, unended pairing takes a Challenge; it keeps the responder's PAKE
// message for pair_submit and moves to code entry.
void challenge(Engine& e, std::uint64_t session_id, protocol::Challenge c) {
  if (!bound_to(e, session_id) || e.pairing.current->role != PairingRole::initiator) return;
  auto& p = *e.pairing.current;
  if (p.ended_at) return;  // a late message does not reopen a pairing that ended
  p.peer_name = peer_name_text(c.name);
  p.peer_os = c.os;
  p.peer_pake = std::move(c.pake);
  p.stage = PairingStage::enter_code;
  // Remembers how this responder was reached, so pair_start can find it again once it is no longer
  // nearby.
  if (auto s = e.registry.sessions.find(session_id); p.peer_id && s != e.registry.sessions.end())
    e.registry.pairing_contacts[*p.peer_id] = PairingContact{p.peer_name, s->second.handle.peer_address, p.peer_os};
  show_window(e);
  e.dirty = true;
}

void response(Engine& e, std::uint64_t session_id, protocol::Response r) {
  // The PAKE state is taken and cleared before finishing, so a second Response on this session
  // fails this guard and is ignored.
  if (!bound_to(e, session_id) || e.pairing.current->role != PairingRole::responder || !e.pairing.current->pake) return;
  auto state = std::move(*e.pairing.current->pake);
  e.pairing.current->pake.reset();
  const auto& hash = *e.pairing.current->handshake_hash;
  auto key = pairing::pake_finish(std::move(state), r.pake);
  // The peer proves it knew the code by an initiator-role tag over the shared key and handshake
  // hash. A match clears the source in the code guard; a failed finish or a wrong tag counts as a
  // wrong code.
  if (key && pairing::tag_matches(r.confirm, pairing::confirm_tag(*key, hash, pairing::role_initiator))) {
    e.pairing.code_guard.right_code(source_of(e, session_id));
    // The Confirm is queued before finish_pairing marks the session trusted and sends Hello after
    // it.
    send_pair(e, session_id, protocol::Confirm{bytes_of(pairing::confirm_tag(*key, hash, pairing::role_responder))});
    finish_pairing(e, session_id);
  } else {
    e.pairing.code_guard.wrong_code(source_of(e, session_id), e.clock->now());
    // The Abort is queued first, because fail_pairing lets the session go only after queued
    // messages had time to leave.
    send_pair(e, session_id, protocol::Abort{kCodeMismatch});
    fail_pairing(e, "The code entered on the other computer didn't match.");
  }
  e.dirty = true;
}

void confirm(Engine& e, std::uint64_t session_id, const protocol::Confirm& c) {
  // The initiator accepts the responder's tag only when submit computed a key; a missing key or a
  // wrong tag fails the pairing.
  if (!bound_to(e, session_id) || e.pairing.current->role != PairingRole::initiator || e.pairing.current->ended_at)
    return;
  const auto& p = *e.pairing.current;
  if (p.key && pairing::tag_matches(c.confirm, pairing::confirm_tag(*p.key, *p.handshake_hash, pairing::role_responder)))
    finish_pairing(e, session_id);
  else fail_pairing(e, "The other computer couldn't be verified.");
  e.dirty = true;
}

// An Abort after success is ignored. The peer's reason is cut to one line of at most
// kMaxPeerReasonChars before it is shown.
void abort(Engine& e, std::uint64_t session_id, const protocol::Abort& a) {
  if (bound_to(e, session_id) && e.pairing.current->stage != PairingStage::success)
    fail_pairing(e, peer_reason_text(a.reason));
  e.dirty = true;
}

}  // namespace

// "123456" becomes "123 456".
std::string shown_code(const std::string& code) { return code.substr(0, 3) + " " + code.substr(3); }

// Looks in nearby first, then in the contacts kept from earlier Challenges; with neither, the user
// gets a toast and the pairing state is left unchanged.
void pair_start(Engine& e, const std::string& peer_id) {
  std::optional<PairingContact> target;
  if (auto n = e.registry.nearby.find(peer_id); n != e.registry.nearby.end())
    target = PairingContact{n->second.name, n->second.address, n->second.os};
  else if (auto c = e.registry.pairing_contacts.find(peer_id); c != e.registry.pairing_contacts.end())
    target = c->second;
  if (!target) return post_toast(e, "warn", "That device went away", "Make sure Quolla is open on it.");

  // A previous pairing's session is dropped only while untrusted, so starting anew never closes an
  // already paired session.
  if (e.pairing.current && e.pairing.current->session) {
    if (auto s = e.registry.sessions.find(*e.pairing.current->session);
        s != e.registry.sessions.end() && !s->second.trusted)
      drop_session(e, s->first);
  }
  // The new pairing has no session yet, so bound_to matches no incoming message until one is set.
  PairingState p = new_pairing(e, PairingRole::initiator);
  p.peer_id = peer_id;
  p.peer_name = target->name;
  p.peer_os = target->os;
  e.pairing.current = std::move(p);
  spawn_connect(e, target->address, net::conn_kind::Pair{peer_id});
  e.dirty = true;
}

// Acts only for an initiator waiting for the code. Malformed input just shows an error and keeps
// the stage, so the user can retype.
void pair_submit(Engine& e, const std::string& typed) {
  if (!e.pairing.current || e.pairing.current->role != PairingRole::initiator ||
      e.pairing.current->stage != PairingStage::enter_code)
    return;
  auto& p = *e.pairing.current;
  auto digits = pairing::normalize_code(typed);
  if (!digits) {
    p.error = "Enter all six digits.";
    e.dirty = true;
    return;
  }
  // Without the responder's message or the hash, nothing is sent and the stage stays at
  // enter_code.
  if (!p.peer_pake || !p.handshake_hash) return;
  auto started = pairing::pake_start(crypto::as_bytes(*digits), *p.handshake_hash);
  // The digits are wiped right after starting, before any early return.
  crypto::wipe(*digits);
  if (!started) return fail_pairing(e, started.error().message);
  auto message = started->message;
  auto key = pairing::pake_finish(std::move(started->state), *p.peer_pake);
  if (!key) return fail_pairing(e, key.error().message);
  // The tag proves knowledge of the code to the responder; the key is kept so that confirm can
  // check the responder's tag.
  auto tag = pairing::confirm_tag(*key, *p.handshake_hash, pairing::role_initiator);
  p.key = std::move(*key);
  p.stage = PairingStage::verifying;
  p.error.reset();
  // The Response is queued only when a session is bound; the stage moves to verifying either way.
  if (p.session) send_pair(e, *p.session, protocol::Response{bytes_of(message), bytes_of(tag)});
  e.dirty = true;
}

void pair_cancel(Engine& e) {
  // The pairing is taken out first, so it is gone whatever follows. Only an unfinished one with a
  // session tells the peer with kCancelled, and the session itself stays open.
  auto taken = std::exchange(e.pairing.current, std::nullopt);
  if (taken && taken->stage != PairingStage::success && taken->stage != PairingStage::failed && taken->session)
    send_pair(e, *taken->session, protocol::Abort{kCancelled});
  e.dirty = true;
}

void handle_pair_message(Engine& e, std::uint64_t session_id, protocol::PairMsg message) {
  std::visit(Overloaded{
                 [&](protocol::Request& m) { request(e, session_id, std::move(m)); },
                 [&](protocol::Challenge& m) { challenge(e, session_id, std::move(m)); },
                 [&](protocol::Response& m) { response(e, session_id, std::move(m)); },
                 [&](const protocol::Confirm& m) { confirm(e, session_id, m); },
                 [&](const protocol::Abort& m) { abort(e, session_id, m); },
             },
             message);
}

// Trusts the session's static key under the name and system learned while pairing, and raises the
// message limit to the full protocol size.
void finish_pairing(Engine& e, std::uint64_t session_id) {
  auto s = e.registry.sessions.find(session_id);
  if (!e.pairing.current || s == e.registry.sessions.end()) return;
  const auto& p = *e.pairing.current;
  TrustedPeer peer = new_trusted_peer(s->second.handle.remote_static, p.peer_name, p.peer_os);
  s->second.trusted = true;
  s->second.trusted_at = e.clock->now();
  s->second.paired_here = true;
  s->second.handle.tasks.set_max_message(protocol::kMaxMessageSize);
  mark_pairing_succeeded(e);
  // Copied out because peer is moved into the trust map before the toast needs the name.
  const std::string name = peer.name;
  e.trust.peers.insert_or_assign(peer.id, std::move(peer));
  store_trust(e);
  // Runs after trusted is set, so the session now gets the heartbeat timeout instead of a pairing
  // limit.
  apply_session_limit(e, session_id);
  send_hello(e, session_id);
  post_toast(e, "success", "Paired with " + name,
             "Arrange your screens in Arrangement, then just move the cursor across.");
  e.dirty = true;
}

void fail_pairing(Engine& e, std::string error) {
  // With no pairing there is nothing to fail, but the page is still refreshed.
  if (!e.pairing.current) {
    e.dirty = true;
    return;
  }
  mark_pairing_failed(e, std::move(error));
  // The session is unbound before it is dropped, so end_bound_pairing, reached through
  // take_session, finds nothing bound and keeps the error just set.
  auto session = std::exchange(e.pairing.current->session, std::nullopt);
  if (session) {
    // An abort may have just been queued on it for the other side.
    if (auto s = e.registry.sessions.find(*session); s != e.registry.sessions.end() && !s->second.trusted)
      drop_session_after_send(e, *session);
  }
  e.dirty = true;
}

namespace {

// Requires a current pairing. Stage and end time stay for the page while the PAKE state, key and
// code are reset, and ended_at makes later Challenge and Confirm messages be ignored.
void end_pairing(Engine& e, PairingStage outcome) {
  auto& p = *e.pairing.current;
  p.stage = outcome;
  p.ended_at = e.clock->now();
  p.pake.reset();
  p.key.reset();
  p.code.reset();
  e.dirty = true;
}

}  // namespace

void mark_pairing_succeeded(Engine& e) {
  if (e.pairing.current) end_pairing(e, PairingStage::success);
}

void mark_pairing_failed(Engine& e, std::string error) {
  // The error is set before end_pairing so the page can show why it failed.
  if (!e.pairing.current) return;
  e.pairing.current->error = std::move(error);
  end_pairing(e, PairingStage::failed);
}

}  // namespace quolla::engine
