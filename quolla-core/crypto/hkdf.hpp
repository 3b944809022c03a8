#pragma once
// HKDF with HMAC-SHA256 (extract, then expand).
#include <cstdint>
#include <span>

namespace quolla::crypto {

// Fills out (at most 255 * 32 bytes) with the expansion of ikm under salt and info. An empty salt
// stands for 32 zero bytes, as the construction defines.
void hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

}  // namespace quolla::crypto
