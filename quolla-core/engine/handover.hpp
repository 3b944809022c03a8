#pragma once
// A paired computer moving from one session to another. When two computers dial each other at
// once, both keep the session dialed by the computer with the smaller id, but the first Hello may
// come on the other one, which is then current until the kept one greets. The peer does not go in
// between: it moves to the kept session, and what ran on the first and can go again goes again
// there (offers not yet answered, copied content, control of the peer). File data cannot go again,
// so a send starts, and an accept is answered, only on a session that nothing already open or
// under way can still replace.
#include <optional>
#include <string>

#include "quolla-core/engine/engine.hpp"
#include "quolla-core/net/connection.hpp"

namespace quolla::engine {

// What waits on a session that has not greeted, or on an offer to come again, waits no longer than
// these. A paired computer sends its Hello as soon as its side of the session is up: a session
// still without one after as long as a handshake may take ends (the tick), and with it the peer's
// wait and this computer's captured input. The sender of an offer to come again offers it once it
// has greeted the kept session, which it does within that bound or ends it; the second bound is
// room for what its queue held ahead of the offer. An offer not come again by then ends, as its
// sender's did when the session it was made on was lost.
inline constexpr auto kGreetingLimit = net::kHandshakeDeadline;
inline constexpr auto kOfferAgainLimit = 2 * kGreetingLimit;

// Of the current session and a newer one that greets, whether the current one stays: the session
// dialed by the computer with the smaller id stays; when that computer dialed both or neither, the
// newer one.
bool keeps_current(const Engine& e, const std::string& peer_id, bool current_dialed_here, bool newer_dialed_here);

// A connection attempt started (spawn_connect), or its result came back; the computer it was
// meant to reach, when it names one.
void dial_started(Engine& e, const net::ConnKind& kind);
std::optional<std::string> dial_ended(Engine& e, const net::ConnKind& kind);

// Whether the peer's current session is the one it keeps: no other session with it that is open
// and has not greeted, and no connection attempt of this computer to it, could replace it.
bool session_settled(const Engine& e, const std::string& peer_id);

// The peer's current session ended. True when another session with it is open and has not greeted
// yet: the peer waits for that one rather than going.
bool await_next_session(Engine& e, const std::string& peer_id);
// Another session of the peer ended: a peer that waited for it and has none left to wait for is gone.
void next_session_ended(Engine& e, const std::string& peer_id);
// The peer's Hello was accepted on a session: when it moved there from another, what ran on that
// one goes on here.
void session_greeted(Engine& e, const std::string& peer_id);
// Something that may settle the peer's session happened (an attempt ended, a session ended or
// greeted): once settled, the sends and answers that waited for it go.
void check_settled(Engine& e, const std::string& peer_id);

}  // namespace quolla::engine
