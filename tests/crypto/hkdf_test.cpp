#include <gtest/gtest.h>

#include <vector>

#include <sodium.h>

#include "quolla-core/crypto/hkdf.hpp"

namespace quolla::crypto {
namespace {

std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 2);
  if (out.empty()) return out;
  sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, nullptr, nullptr);
  return out;
}

// The published HKDF-SHA256 cases: one with salt and info over two output blocks, one with
// neither.
TEST(Hkdf, MatchesPublishedVectors) {
  struct Case {
    const char* salt;
    const char* ikm;
    const char* info;
    const char* okm;
  } cases[] = {
      {"000102030405060708090a0b0c", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "f0f1f2f3f4f5f6f7f8f9",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const auto& c : cases) {
    auto expected = hex(c.okm);
    std::vector<std::uint8_t> out(expected.size());
    ASSERT_TRUE(hkdf(Hash::sha256, hex(c.salt), hex(c.ikm), hex(c.info), out));
    EXPECT_EQ(out, expected) << c.okm;
  }
}

// BLAKE2s-256 is covered by the Noise vectors, whose every key comes from this HKDF.

TEST(Hkdf, RefusesMoreThan255HashLengths) {
  std::vector<std::uint8_t> out(255 * 32 + 1);
  EXPECT_FALSE(hkdf(Hash::sha256, {}, hex("0b0b"), {}, out));
  out.resize(255 * 32);
  EXPECT_TRUE(hkdf(Hash::sha256, {}, hex("0b0b"), {}, out));
}

}  // namespace
}  // namespace quolla::crypto
