#pragma once
// SipHash-1-3 with both keys 0, fed in pieces: a fast, stable 64-bit hash of content that is only
// ever compared on this computer or against a peer's hash of the same content. Not a MAC.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quolla {

class SipHasher13 {
 public:
  // Feeding the same bytes in any split gives the same hash.
  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view bytes);
  void write_u8(std::uint8_t value);
  void write_u32(std::uint32_t value);  // little-endian
  void write_u64(std::uint64_t value);  // little-endian
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  void append_byte(std::uint8_t b);

  // With both key words 0 the initial state is the algorithm's constants unchanged.
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;    // bytes not yet compressed, little-endian
  std::uint64_t length_ = 0;  // bytes written so far
};

}  // namespace quolla
