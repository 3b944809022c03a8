/*
 * Incremental SipHash-1-3: input is packed little-endian into 64-bit words, and each full word is
 * mixed in with one round. finish mixes the last partial word and then runs three more rounds. The
 * four state words and the partial-word tail persist between writes, so bytes may arrive in any
 * split. finish works on a copy, so the hasher can keep taking writes afterwards.
 */
#include "quolla-core/clipboard/siphash.hpp"

#include <bit>

namespace quolla {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

void SipHasher13::compress(std::uint64_t m) {
  State s{v0_, v1_, v2_, v3_};
  s.v3 ^= m;
  s.round();
  s.v0 ^= m;
  v0_ = s.v0;
  v1_ = s.v1;
  v2_ = s.v2;
  v3_ = s.v3;
}

void SipHasher13::write(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  // Complete a word begun by an earlier write, then take whole words, then keep the rest.
  for (; i < bytes.size() && length_ % 8 != 0; ++i) append_byte(bytes[i]);
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t m = 0;
    // Reads 8 bytes as a little-endian word: byte i lands in the low byte, byte i+7 in the high
    // byte.
    for (int k = 7; k >= 0; --k) m = (m << 8) | bytes[i + k];
    compress(m);
    length_ += 8;
  }
  for (; i < bytes.size(); ++i) append_byte(bytes[i]);
}

void SipHasher13::append_byte(std::uint8_t b) {
  tail_ |= std::uint64_t{b} << (8 * (length_ % 8));
  ++length_;
  if (length_ % 8 == 0) {
    compress(tail_);
    tail_ = 0;
  }
}

void SipHasher13::write(std::string_view bytes) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void SipHasher13::write_u8(std::uint8_t value) { write(std::span(&value, 1)); }

void SipHasher13::write_u32(std::uint32_t value) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write(b);
}

void SipHasher13::write_u64(std::uint64_t value) {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write(b);
}

std::uint64_t SipHasher13::finish() const {
  State s{v0_, v1_, v2_, v3_};
  // The 0 to 7 leftover bytes sit below the length's low byte. For example, 11 bytes leave 3 in
  // the tail and put 11 in bits 56 to 63.
  const std::uint64_t m = tail_ | (length_ << 56);
  s.v3 ^= m;
  s.round();
  s.v0 ^= m;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace quolla
