/*
 * Implements the core's shared primitives, mostly on libsodium: multi-part SHA-256, Base64 both
 * ways, system random bytes, constant-time comparison and wiping. The hashing and Base64 functions
 * call ensure_sodium before they touch libsodium, so a sodium_init failure surfaces as
 * SodiumInit's exception from the first such call.
 */
#include "quolla-core/crypto/primitives.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <sodium.h>

#include "quolla-core/sys/random.hpp"

namespace quolla::crypto {
namespace {

// libsodium needs one initialisation per process before its random and hash functions.
struct SodiumInit {
  SodiumInit() {
    // A throw leaves ensure_sodium's static uninitialised, so its next call tries again.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  }
};
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

void ensure_sodium() { static SodiumInit once; }

Digest sha256(std::initializer_list<std::span<const std::uint8_t>> parts) {
  ensure_sodium();
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  for (auto p : parts) crypto_hash_sha256_update(&st, p.data(), p.size());
  Digest out;
  crypto_hash_sha256_final(&st, out.data());
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> data) {
  ensure_sodium();
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<Bytes> base64_decode(std::string_view text) {
  // The checks give the reason of a failure; the decoding itself is libsodium's strict one.
  std::size_t pad = 0;
  while (pad < text.size() && pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  std::size_t body = text.size() - pad;
  for (std::size_t i = 0; i < body; ++i)
    if (base64_value(text[i]) < 0) return fail(fmt::format("invalid base64 symbol at offset {}", i));
  // One '=' needs a body of 3 mod 4 and two need 2 mod 4: for example, "QQ==" has length 4 and
  // body 2.
  if (text.size() % 4 != 0 || body % 4 != (4 - pad) % 4) return fail("invalid base64 padding");
  if (pad > 0) {
    // The last symbol carries 2 or 4 bits beyond the data, and these must be zero: "QQ==" passes
    // because 'Q' is 16, while "QR==" fails because 'R' is 17.
    int last = base64_value(text[body - 1]);
    int mask = pad == 1 ? 0x03 : 0x0F;
    if ((last & mask) != 0) return fail(fmt::format("invalid base64 last symbol at offset {}", body - 1));
  }
  if (text.empty()) return Bytes{};
  ensure_sodium();
  // Three bytes per group is an upper bound, and len gives the real count, which is 1 for "QQ==".
  Bytes out(text.size() / 4 * 3);
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return fail("invalid base64");
  out.resize(len);
  return out;
}

Result<void> random_bytes(std::span<std::uint8_t> out) { return sys::random_bytes(out); }

bool equal_ct(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  std::uint8_t diff = 0;
  // Each byte's XOR is ORed in, so every pair is visited and diff is zero only if all of them
  // matched.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  // Keep the compiler from turning the accumulation into an early exit.
  volatile std::uint8_t sink = diff;
  return sink == 0;
}

void wipe(std::span<std::uint8_t> secret) { sodium_memzero(secret.data(), secret.size()); }
// The size is unchanged, so the string then holds that many NUL characters.
void wipe(std::string& secret) { sodium_memzero(secret.data(), secret.capacity()); }

}  // namespace quolla::crypto
