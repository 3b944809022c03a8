#include "quolla-core/crypto/hkdf.hpp"

#include <algorithm>
#include <cassert>

#include <sodium.h>

#include "quolla-core/crypto/primitives.hpp"

namespace quolla::crypto {

void hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                 std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  constexpr std::size_t hash_len = crypto_auth_hmacsha256_BYTES;
  assert(out.size() <= 255 * hash_len);
  // libsodium wants pointers that are not null even for empty inputs.
  static const std::uint8_t nothing = 0;
  auto ptr = [](std::span<const std::uint8_t> s) { return s.empty() ? &nothing : s.data(); };

  // An HMAC key shorter than the block is padded with zeros, so the empty salt needs no case.
  SecretArray<hash_len> prk;
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, ptr(salt), salt.size());
  crypto_auth_hmacsha256_update(&st, ptr(ikm), ikm.size());
  crypto_auth_hmacsha256_final(&st, prk.data());

  SecretArray<hash_len> block;
  std::size_t done = 0;
  for (std::uint8_t counter = 1; done < out.size(); ++counter) {
    crypto_auth_hmacsha256_init(&st, prk.data(), prk.size());
    if (counter > 1) crypto_auth_hmacsha256_update(&st, block.data(), block.size());
    crypto_auth_hmacsha256_update(&st, ptr(info), info.size());
    crypto_auth_hmacsha256_update(&st, &counter, 1);
    crypto_auth_hmacsha256_final(&st, block.data());
    std::size_t n = std::min(hash_len, out.size() - done);
    std::copy_n(block.bytes.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
  }
  sodium_memzero(&st, sizeof st);
}

}  // namespace quolla::crypto
