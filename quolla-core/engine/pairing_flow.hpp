#pragma once
// Pairing two computers with a six-digit code: the commands, the pairing messages and the two
// endings. Runs on the engine task.
#include <cstdint>
#include <string>

#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {

// How long a pairing-only session may live: any such session, and the one a pairing is bound to.
inline constexpr auto kPairingOnlyLimit = std::chrono::seconds(15);
inline constexpr auto kBoundPairingLimit = std::chrono::seconds(120);

// The six digits as shown and notified: three, a space, three.
std::string shown_code(const std::string& code);

void pair_start(Engine& e, const std::string& peer_id);
void pair_submit(Engine& e, const std::string& typed);
void pair_cancel(Engine& e);
void handle_pair_message(Engine& e, std::uint64_t session_id, protocol::PairMsg message);
// Trusts the peer of the session and greets it.
void finish_pairing(Engine& e, std::uint64_t session_id);
// Also lets go of the pairing's session once what was queued on it went out.
void fail_pairing(Engine& e, std::string error);

// Where every pairing ends: the outcome stays shown until the tick clears it, and the secrets of
// the exchange (the code, the scalars, the key) go at once. Neither touches a session.
void mark_pairing_succeeded(Engine& e);
void mark_pairing_failed(Engine& e, std::string error);

}  // namespace quolla::engine
