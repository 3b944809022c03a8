#pragma once
// The session's frame format. On the stream a frame is a 2-byte big-endian ciphertext length and
// the ciphertext (plaintext + 16-byte tag). A plaintext is one kind byte and its payload: a batch
// of length-prefixed encoded messages, or one piece of a message too large for a batch.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quolla-core/net/protocol.hpp"

namespace quolla::net {

enum class FrameKind : std::uint8_t { batch = 1, fragment = 2, last_fragment = 3 };

// Largest ciphertext the length prefix can state; size of every frame buffer.
inline constexpr std::size_t kMaxFrame = 65535;
// Largest plaintext of one frame (kMaxFrame minus the tag).
inline constexpr std::size_t kMaxFramePlaintext = 65519;
// Every fragment piece but the last; also the largest batch the writer makes.
inline constexpr std::size_t kFragmentPiece = kMaxFramePlaintext - 1;
// Encoded length from which a message goes in fragments (1 + 2 + n would not fit a frame).
inline constexpr std::size_t kFragmentFrom = kMaxFramePlaintext - 3;
// Largest message the reader reassembles from fragments: the encoder's own limit.
inline constexpr std::size_t kMaxReassembly = protocol::kMaxMessageSize;
// What a computer that is not paired may send in fragments: its pairing messages are a few
// hundred bytes and are never cut into fragments.
inline constexpr std::size_t kPairingOnlyMaxMessage = 4096;

// The fragment plaintexts of one encoded message: pieces of kFragmentPiece bytes, each after the
// kind byte `fragment`, the last (1 to kFragmentPiece bytes) after `last_fragment`. An empty
// message gives none.
std::vector<std::vector<std::uint8_t>> split_fragments(const std::vector<std::uint8_t>& encoded);

// Of two or more PointerTo messages standing next to each other only the last remains; nothing
// else is merged or dropped.
void collapse_pointer_runs(std::vector<protocol::WireMsg>& pending);

}  // namespace quolla::net
