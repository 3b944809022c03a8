#pragma once
// Pairing's part of the engine record: the pairing in progress or just ended, and the bounds on
// guessing this computer's code.
#include <cstdint>
#include <optional>
#include <string>

#include "quolla-core/async/clock.hpp"
#include "quolla-core/crypto/pake.hpp"
#include "quolla-core/device.hpp"
#include "quolla-core/engine/app_state.hpp"
#include "quolla-core/engine/code_guard.hpp"

namespace quolla::engine {

// The one pairing in progress or just ended.
struct PairingState {
  std::optional<std::uint64_t> session;
  std::optional<pairing::PakeState> pake;  // responder, from Request to Response
  std::string peer_name;
  std::optional<crypto::Digest> handshake_hash;  // of the bound session
  std::optional<std::string> peer_id;
  std::optional<crypto::SecretText> code;  // responder: the code shown, wiped when dropped
  std::optional<std::string> error;
  std::optional<crypto::Bytes> peer_pake;  // initiator: the responder's message
  std::optional<pairing::SharedKey> key;   // initiator: the key computed at submit
  std::optional<net::Clock::TimePoint> ended_at;
  PairingRole role = PairingRole::initiator;
  Os peer_os = Os::windows;
  PairingStage stage = PairingStage::connecting;
  net::Clock::TimePoint started_at;
};

struct Pairing {
  std::optional<PairingState> current;
  std::optional<net::Clock::TimePoint> last_request;
  // When a request last raised the window and a notification.
  std::optional<net::Clock::TimePoint> last_announced;
  // Wrong codes entered against this computer, and who is turned away for them.
  CodeGuard code_guard;
};

}  // namespace quolla::engine
