#pragma once
// The cryptography of pairing two computers with a six-digit code: the code itself, SPAKE2 in
// its symmetric form on the Ed25519 group (the code as password, the Noise handshake hash of the
// pairing connection in the identity), and the tags by which each side proves it holds the key.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/result.hpp"

namespace quolla::pairing {

using HandshakeHash = std::span<const std::uint8_t, 32>;
using PakeMessage = std::array<std::uint8_t, 33>;
using SharedKey = crypto::SecretArray<32>;
using Tag = crypto::Digest;

inline constexpr std::uint8_t role_initiator = 0x49;  // "I"
inline constexpr std::uint8_t role_responder = 0x52;  // "R"

// The fixed element S of the symmetric form, encoded. It is the label "symmetric" hashed to a
// point of the prime-order group: HKDF-SHA256 (empty salt, the label as key material, info
// "SPAKE2 arbitrary element", 48 bytes) read big-endian and reduced mod 2^255-19 gives a first
// y; y, y+1, ... are tried with even x until one is on the curve and 8 times it is not the
// identity; S is that multiple. So nobody knows its discrete logarithm to the base point.
inline constexpr std::array<std::uint8_t, 32> symmetric_element{0x6f, 0x00, 0xda, 0xe8, 0x7c, 0x1b, 0xe1, 0xa7,
                                                                0x3b, 0x59, 0x22, 0xef, 0x43, 0x1c, 0xd8, 0xf5,
                                                                0x78, 0x79, 0x56, 0x9c, 0x22, 0x2d, 0x22, 0xb1,
                                                                0xcd, 0x71, 0xe8, 0x54, 0x6a, 0xb8, 0xe6, 0xf1};

// A uniform six-digit code from the operating system's random source; fails only when that
// source does.
Result<std::string> random_code();
// The code for one 32-bit draw, or nothing when the draw must be discarded to keep the codes
// uniform. random_code draws until this gives a code.
std::optional<std::string> code_from_draw(std::uint32_t draw);

// The six ASCII digits of typed text, everything else dropped; nothing unless exactly six remain.
std::optional<std::string> normalize_code(std::string_view text);

struct PakeStart;

// One side's state between pake_start and pake_finish. It holds the secret scalars and a copy
// of the password, all wiped when it goes away; pake_finish consumes it.
class PakeState {
 public:
  PakeState(PakeState&&) = default;
  PakeState& operator=(PakeState&&) = default;
  PakeState(const PakeState&) = delete;
  PakeState& operator=(const PakeState&) = delete;
  ~PakeState();

 private:
  PakeState() = default;
  friend Result<PakeStart> pake_start(std::span<const std::uint8_t>, HandshakeHash);
  friend Result<SharedKey> pake_finish(PakeState, std::span<const std::uint8_t>);

  crypto::SecretArray<32> x_;  // secret scalar
  crypto::SecretArray<32> w_;  // password scalar
  std::vector<std::uint8_t> password_;
  std::array<std::uint8_t, 47> identity_{};
  std::array<std::uint8_t, 32> own_element_{};
};

struct PakeStart {
  PakeState state;
  PakeMessage message;  // 0x53 ("S") and the encoding of this side's element
};

// Starts the exchange with the password and the handshake hash of the pairing connection.
// Fails only when the random source fails (with the system's error).
Result<PakeStart> pake_start(std::span<const std::uint8_t> password, HandshakeHash handshake_hash);

// The shared key from the peer's message, or "pairing exchange failed: " and "WrongLength",
// "BadSide" or "CorruptMessage".
Result<SharedKey> pake_finish(PakeState state, std::span<const std::uint8_t> peer_message);

// The tag by which the side of the given role proves it holds the key.
Tag confirm_tag(const SharedKey& key, HandshakeHash handshake_hash, std::uint8_t role);

// Compares a received tag with the expected one in constant time; a tag of another length
// never matches.
bool tag_matches(std::span<const std::uint8_t> received, const Tag& expected);

}  // namespace quolla::pairing
