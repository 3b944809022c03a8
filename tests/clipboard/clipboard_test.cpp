/*
 * Checks the clipboard's hashing against fixed expected values. SipHasher13 must give the same
 * result however its input is split across write calls. content_hash must mix a picture's width
 * and height into the hash as well as its pixel bytes.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "quolla-core/clipboard/content_hash.hpp"
#include "quolla-core/clipboard/siphash.hpp"

namespace quolla::clipboard {
namespace {

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // Byte i is i; the lengths used here stay below 256.
  std::iota(v.begin(), v.end(), std::uint8_t{0});
  return v;
}

// Reference values from an independent SipHash-1-3 (zero keys) over the bytes 0, 1, ..., n-1.
TEST(SipHash13, MatchesReferenceInEverySplit) {
  // The lengths sit on both sides of the 8-byte word boundaries, so partial words, whole words and
  // a tail of 7 bytes are all covered.
  const std::pair<std::size_t, std::uint64_t> cases[] = {
      {1, 0x68a914128e01e473},  {7, 0x2f098ab0c751325a},  {8, 0xead411e67ebe2eea},  {9, 0x75927f9d95124362},
      {15, 0xf30eb725bb91c9ea}, {16, 0x8972188433a5c5b7}, {17, 0x4883c49a2c009c1d}, {63, 0x385d3e39e5f37359},
  };
  for (auto [n, expected] : cases) {
    SCOPED_TRACE(n);
    const auto bytes = counting_bytes(n);
    // Each split from 0 to n, including empty writes at either end, has to give the same hash.
    for (std::size_t split = 0; split <= n; ++split) {
      SipHasher13 h;
      h.write(std::span(bytes).first(split));
      h.write(std::span(bytes).subspan(split));
      ASSERT_EQ(h.finish(), expected) << "split at " << split;
    }
  }
  SipHasher13 text;
  text.write(std::string_view("ab"));
  text.write_u8('c');
  EXPECT_EQ(text.finish(), 0xc03bc3a0042630f2u);
}

TEST(ContentHash, FeedsSizesLittleEndianBeforeThePixels) {
  const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 128};
  // Eight bytes as a 2x1 picture of two RGBA pixels.
  EXPECT_EQ(content_hash(2, 1, pixels), 0x228e3750f5268eddu);
  // Same pixel bytes, another shape: another hash.
  EXPECT_NE(content_hash(1, 2, pixels), content_hash(2, 1, pixels));
}

}  // namespace
}  // namespace quolla::clipboard
