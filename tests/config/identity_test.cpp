/*
 * Tests the identity file and its helpers: the short device id and fingerprint taken from a public
 * key, creating a missing file, the rules for reading an existing one, and the strict base64
 * decoding the keys pass through. The load tests also confirm that an existing file's text is left
 * as it was.
 */
#include <gtest/gtest.h>

#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/store.hpp"
#include "quolla-core/crypto/primitives.hpp"
#include "support/temp_dir.hpp"

namespace quolla {
namespace {

using crypto::as_bytes;

TEST(Identity, DeviceIdAndFingerprintExamples) {
  // These are fixed expected outputs for a three-byte input and for no bytes. The fingerprint is
  // upper-case hex in four dash-joined groups.
  EXPECT_EQ(device_id(as_bytes("abc")), "b31e3278e02d05d3");
  EXPECT_EQ(fingerprint(as_bytes("abc")), "BA78-16BF-8F01-CFEA");
  EXPECT_EQ(device_id({}), "cd3824d5d5578e09");
  EXPECT_EQ(fingerprint({}), "E3B0-C442-98FC-1C14");
}

TEST(Identity, MissingFileIsMadeAndReadBack) {
  test::TempDir dir;
  auto path = dir / "data" / "identity.json";
  // Neither the file nor its data folder exists yet; the load creates both with a fresh key pair.
  auto first = load_identity(path);
  ASSERT_TRUE(first) << first.error().message;
  std::string text = test::read_text(path);
  // Only the length is checked, so the generated key text itself is not pinned.
  ASSERT_EQ(text.size(), std::string("{\n  \"private\": \"\",\n  \"public\": \"\"\n}").size() + 88);
  EXPECT_FALSE(std::filesystem::exists(config::temp_path(path)));

  auto second = load_identity(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->private_key.bytes, first->private_key.bytes);
  EXPECT_EQ(second->public_key, first->public_key);
  EXPECT_EQ(identity_device_id(*second), device_id(first->public_key));
}

// Each case is a whole identity.json; good keys are substituted for K1 and K2.
TEST(Identity, ReadRules) {
  // 32-byte keys load, while a 31-byte key decodes but then fails the size check.
  const std::string k1 = crypto::base64_encode(std::vector<std::uint8_t>(32, 1));
  const std::string k2 = crypto::base64_encode(std::vector<std::uint8_t>(32, 2));
  const std::string k31 = crypto::base64_encode(std::vector<std::uint8_t>(31, 3));
  struct Case {
    std::string text;
    std::string error;  // empty: loads with keys 1 and 2
  };
  // An object may hold both keys in any order with surrounding whitespace and extra fields, or the
  // file may be a two-element array of private then public key. Other counts, a repeated or
  // missing key, empty text and a non-string key are corrupt.
  const Case cases[] = {
      {"{\"private\":\"" + k1 + "\",\"public\":\"" + k2 + "\"}", ""},
      {"\n\n{\"public\":\"" + k2 + "\",\"extra\":[1],\"private\":\"" + k1 + "\"}\n", ""},
      {"[\"" + k1 + "\",\"" + k2 + "\"]", ""},
      {"[\"" + k1 + "\"]", "identity file is corrupt"},
      {"[\"" + k1 + "\",\"" + k2 + "\",\"" + k2 + "\"]", "identity file is corrupt"},
      {"{\"private\":\"" + k1 + "\",\"public\":\"" + k2 + "\",\"public\":\"" + k2 + "\"}", "identity file is corrupt"},
      {"{\"private\":\"" + k1 + "\"}", "identity file is corrupt"},
      {"", "identity file is corrupt"},
      {"{\"private\":1,\"public\":\"" + k2 + "\"}", "identity file is corrupt"},
      {"{\"private\":\"" + k31 + "\",\"public\":\"" + k2 + "\"}", "identity file has wrong key sizes"},
      {"{\"private\":\"" + k1 + "\",\"public\":\"" + k2.substr(0, 43) + "\"}", "invalid base64 padding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::TempDir dir;
    auto path = dir / "identity.json";
    test::write_text(path, c.text);
    auto id = load_identity(path);
    if (c.error.empty()) {
      ASSERT_TRUE(id) << id.error().message;
      // All bytes of each test key are equal, so one byte tells the keys apart.
      EXPECT_EQ(id->private_key.bytes[0], 1);
      EXPECT_EQ(id->public_key[31], 2);
    } else {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error().message, c.error);
    }
    EXPECT_EQ(test::read_text(path), c.text);  // never rewritten by a load
  }
}

TEST(Identity, UnreadableFileFailsAndIsLeftAlone) {
  test::TempDir dir;
  auto path = dir / "identity.json";
  // A folder at the file's path makes the read fail; the load must report this rather than replace
  // it.
  std::filesystem::create_directory(path);
  auto id = load_identity(path);
  ASSERT_FALSE(id);
  // A folder read as a file: EISDIR, or on Windows ERROR_ACCESS_DENIED.
#ifdef _WIN32
  EXPECT_NE(id.error().message.find("os error 5)"), std::string::npos) << id.error().message;
#else
  EXPECT_NE(id.error().message.find("os error 21"), std::string::npos) << id.error().message;
#endif
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(Base64, StrictDecoding) {
  // Only the standard alphabet with full padding decodes. Missing or extra padding, whitespace,
  // URL-safe characters and non-zero leftover bits all fail, as in YR== against YQ==.
  const std::pair<const char*, bool> cases[] = {
      {"YWJj", true},  {"YWI=", true},  {"YQ==", true},   {"", true},       {"YWI", false},
      {"YQ=", false},  {"YR==", false}, {"YWJ=", false},  {"YW I=", false}, {"YW\nI=", false},
      {"-_8=", false}, {"+/8=", true},  {"YQ===", false}, {"Y===", false},  {"=YWI", false},
  };
  for (auto [text, ok] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(bool(crypto::base64_decode(text)), ok);
  }
  EXPECT_EQ(crypto::base64_encode(as_bytes("ab")), "YWI=");
}

}  // namespace
}  // namespace quolla
