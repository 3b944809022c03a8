#pragma once
// The hashes the core uses, SHA-256 for pairing and BLAKE2s-256 for Noise, and HKDF (extract,
// then expand) over HMAC with either. libsodium computes SHA-256 and libb2 BLAKE2s, on every system.
#include <cstdint>
#include <initializer_list>
#include <span>

#include "quolla-core/result.hpp"

namespace quolla::crypto {

enum class Hash : std::uint8_t { sha256, blake2s_256 };

// Fills out with the expansion of ikm under salt and info. An empty salt stands for a hash
// length of zero bytes, as the construction defines. Fails for more than 255 hash lengths of
// output.
Result<void> hkdf(Hash hash, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                  std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

// The hash of the parts one after the other.
void hash_of(Hash hash, std::initializer_list<std::span<const std::uint8_t>> parts, std::span<std::uint8_t, 32> out);

}  // namespace quolla::crypto
