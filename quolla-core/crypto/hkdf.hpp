#pragma once
// HKDF (extract, then expand) over HMAC with any of the hashes the core uses: SHA-256 for pairing,
// BLAKE2s-256 for Noise. OpenSSL computes it.
#include <cstdint>
#include <span>

#include "quolla-core/result.hpp"

namespace quolla::crypto {

enum class Hash : std::uint8_t { sha256, blake2s_256 };

// Fills out with the expansion of ikm under salt and info. An empty salt stands for a hash
// length of zero bytes, as the construction defines. Fails for more than 255 hash lengths of
// output, or when the library cannot compute it.
Result<void> hkdf(Hash hash, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                  std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

}  // namespace quolla::crypto
