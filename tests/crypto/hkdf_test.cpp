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
// inputs longer than a hash block (the salt is hashed first as HMAC's key), one with neither.
TEST(Hkdf, MatchesPublishedVectors) {
  struct Case {
    const char* salt;
    const char* ikm;
    const char* info;
    const char* okm;
  } cases[] = {
      {"000102030405060708090a0b0c", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "f0f1f2f3f4f5f6f7f8f9",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f909192939495969"
       "798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
       "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363"
       "738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f",
       "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e"
       "7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b"
       "8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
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
