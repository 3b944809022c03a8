/*
 * Computes SHA-256 or BLAKE2s-256 hashes, HMAC and HKDF over either one. One Hasher class wraps
 * whichever library state fits the chosen hash. hmac runs two Hashers (inner and outer) over a
 * padded key block. hkdf first uses hmac to extract a pseudorandom key from the salt and input,
 * then expands that key block by block into the output. Every intermediate key, block and hash
 * state is wiped with sodium_memzero once it has been used.
 */
#include "quolla-core/crypto/hkdf.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include <blake2.h>
#include <sodium.h>

namespace quolla::crypto {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Both hashes take 64-byte blocks and give 32 bytes, as HMAC needs to know.
constexpr std::size_t kBlockSize = 64;
// HashValue, the output of both hashes, and the span that hash_of fills are all sized from this
// one value.
constexpr std::size_t kHashSize = 32;
using HashValue = std::array<std::uint8_t, kHashSize>;

// One running hash: SHA-256 from libsodium, BLAKE2s-256 from libb2.
class Hasher {
 public:
  // emplace picks the variant alternative, so the held type records which hash this Hasher runs;
  // update and finish dispatch on it.
  explicit Hasher(Hash hash) {
    if (hash == Hash::sha256) {
      crypto_hash_sha256_init(&state_.emplace<crypto_hash_sha256_state>());
    } else {
      blake2s_init(&state_.emplace<blake2s_state>(), kHashSize);
    }
  }
  void update(Bytes data) {
    if (auto* sha = std::get_if<crypto_hash_sha256_state>(&state_))
      crypto_hash_sha256_update(sha, data.data(), data.size());
    else blake2s_update(&std::get<blake2s_state>(state_), data.data(), data.size());
  }
  // The state is zeroed once the value is taken, so each Hasher yields one hash; make a new Hasher
  // for another.
  HashValue finish() {
    HashValue out;
    if (auto* sha = std::get_if<crypto_hash_sha256_state>(&state_)) crypto_hash_sha256_final(sha, out.data());
    else blake2s_final(&std::get<blake2s_state>(state_), out.data(), out.size());
    std::visit([](auto& state) { sodium_memzero(&state, sizeof state); }, state_);
    return out;
  }

 private:
  std::variant<crypto_hash_sha256_state, blake2s_state> state_;
};

// HMAC of the concatenated parts under key.
HashValue hmac(Hash hash, Bytes key, std::initializer_list<Bytes> parts) {
  // The zero-filled block pads short keys: a 32-byte key fills bytes 0 to 31, and bytes 32 to 63
  // stay zero.
  std::array<std::uint8_t, kBlockSize> block{};
  // Keys longer than the 64-byte block are hashed down to 32 bytes first, and those 32 bytes are
  // then zero-padded.
  if (key.size() > kBlockSize) {
    Hasher h(hash);
    h.update(key);
    const auto digest = h.finish();
    std::copy(digest.begin(), digest.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  // This XOR with 0x36 makes the inner pad.
  for (auto& b : block) b ^= 0x36;
  Hasher inner(hash);
  inner.update(block);
  for (Bytes part : parts) inner.update(part);
  auto inner_value = inner.finish();
  // Since (k ^ 0x36) ^ 0x36 ^ 0x5c equals k ^ 0x5c, this turns the inner pad into the outer pad
  // without copying the key again.
  for (auto& b : block) b ^= 0x36 ^ 0x5c;
  Hasher outer(hash);
  outer.update(block);
  outer.update(inner_value);
  sodium_memzero(block.data(), block.size());
  sodium_memzero(inner_value.data(), inner_value.size());
  return outer.finish();
}

}  // namespace

Result<void> hkdf(Hash hash, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                  std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  // The block counter is one byte, so at most 255 blocks of 32 bytes, or 8160 bytes, can be
  // produced.
  if (out.size() > 255 * kHashSize) return fail("HKDF failed");
  // An empty salt is a key of zeros, which HMAC pads to the same block.
  auto prk = hmac(hash, salt, {ikm});
  HashValue block{};
  std::size_t done = 0;
  // Block i is HMAC(prk, block i-1 || info || i). Output of 40 bytes takes all 32 bytes of the
  // first block and the first 8 bytes of the second.
  for (std::uint8_t counter = 1; done < out.size(); ++counter) {
    const std::uint8_t c[1] = {counter};
    // The first block has no predecessor, so its previous part is given as an empty span.
    block = hmac(hash, prk, {Bytes(block.data(), counter == 1 ? 0 : block.size()), info, c});
    const std::size_t n = std::min(block.size(), out.size() - done);
    std::copy_n(block.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += n;
  }
  sodium_memzero(prk.data(), prk.size());
  sodium_memzero(block.data(), block.size());
  return {};
}

void hash_of(Hash hash, std::initializer_list<std::span<const std::uint8_t>> parts, std::span<std::uint8_t, 32> out) {
  Hasher h(hash);
  for (auto part : parts) h.update(part);
  const auto value = h.finish();
  std::copy(value.begin(), value.end(), out.begin());
}

}  // namespace quolla::crypto
