/*
 * Tests the peers.json trust store. It reads JSON text into a TrustStore keyed by device id, and a
 * load-time check drops records whose map key, id and public key disagree. The tests also cover
 * the strict reading rules, the flattening of peer-supplied texts to one line, writing in id order
 * with every member, lookup by public key, and recovery from a damaged or missing file. `record`
 * derives the id and the base64 key from one key, so a record is inconsistent only through the
 * change a test makes on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/trust_store.hpp"
#include "quolla-core/crypto/primitives.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace quolla {
namespace {

// Tests vary `fill` to get distinct keys. They use a `size` of 31 for a key that the 32-byte key
// of the same fill must never match.
std::vector<std::uint8_t> key_of(std::uint8_t fill, std::size_t size = 32) {
  return std::vector<std::uint8_t>(size, fill);
}

// A consistent record for a key, as peers.json holds it.
std::string record(const std::vector<std::uint8_t>& key, const std::string& extra = "") {
  // The same id serves as the map key and as the record's own id. `extra` is spliced in before the
  // closing brace, so when it is not empty it must begin with a comma.
  std::string id = device_id(key);
  return "\"" + id + "\":{\"id\":\"" + id + "\",\"publicKey\":\"" + crypto::base64_encode(key) + "\"" + extra + "}";
}

TEST(TrustStore, MinimalRecordLoadsWithItsDefaults) {
  auto store = read_trust_store_json("{\"peers\":{" + record(key_of(1)) + "}}");
  ASSERT_TRUE(store) << store.error().message;
  ASSERT_EQ(store->peers.size(), 1u);
  // begin() is the only entry, as the size assertion above guarantees.
  const auto& p = store->peers.begin()->second;
  EXPECT_EQ(p.os, Os::windows);
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.paired_at, 0u);
  EXPECT_FALSE(p.last_address);
  EXPECT_FALSE(p.version);
  EXPECT_TRUE(p.screens.empty());
  EXPECT_FALSE(p.last_seen);
}

TEST(TrustStore, LoadCheckDropsInconsistentRecords) {
  auto key = key_of(1);
  std::string id = device_id(key);
  std::string b64 = crypto::base64_encode(key);
  // A record stored under the upper-cased id must be dropped, so the check does not accept a
  // differently cased id.
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  std::string changed = b64;
  // Swapping the first base64 character between 'A' and 'B' always changes it, so the key decodes
  // to bytes other than those the id came from.
  changed[0] = changed[0] == 'A' ? 'B' : 'A';
  const std::string dropped[] = {
      "\"" + upper + "\":{\"id\":\"" + upper + "\",\"publicKey\":\"" + b64 + "\"}",
      "\"" + id + "\":{\"id\":\"0000000000000000\",\"publicKey\":\"" + b64 + "\"}",
      "\"" + id + "\":{\"id\":\"" + id + "\",\"publicKey\":\"not base64\"}",
      "\"" + id + "\":{\"id\":\"" + id + "\",\"publicKey\":\"" + changed + "\"}",
  };
  // The four records are upper-cased in both places, carry a foreign id, have a key that is not
  // base64, or have a key changed after the id was derived.
  for (const auto& r : dropped) {
    SCOPED_TRACE(r);
    auto store = read_trust_store_json("{\"peers\":{" + r + "}}");
    // An inconsistent record is dropped rather than reported: the read still succeeds, only with
    // an empty map.
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_TRUE(store->peers.empty());
  }
  // A 31-byte key survives the check but never matches a session key.
  auto short_key = key_of(7, 31);
  auto store = read_trust_store_json("{\"peers\":{" + record(short_key) + "}}");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->peers.size(), 1u);
  // Lookup compares the whole key, so the 32-byte key with the same fill does not find the 31-byte
  // record.
  EXPECT_FALSE(find_trusted_peer(*store, key_of(7)));
  EXPECT_TRUE(find_trusted_peer(*store, short_key));
}

// Reading tolerates unknown members, a null lastAddress and a top-level array. It refuses empty
// text, repeated members, a null screens, a wrongly cased os, a negative or fractional pairedAt, a
// string for enabled, a screen written as an object, and a screen array of seven elements.
TEST(TrustStore, ReadingRules) {
  auto k = key_of(1);
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"{}", true},
      {"{\"peers\":{}}", true},
      {"{\"peers\":{" + record(k, ",\"lastAddress\":null,\"future\":{\"x\":[1]}") + "},\"other\":5}", true},
      {"[]", true},
      {"{\"peers\":{" + record(k, ",\"screens\":[[\"s\",\"n\",0,0,1920,1080,1,true]]") + "}}", true},
      {"", false},
      {"{\"peers\":{},\"peers\":{}}", false},
      {"{\"peers\":{" + record(k, ",\"screens\":null") + "}}", false},
      {"{\"peers\":{" + record(k, ",\"os\":\"Windows\"") + "}}", false},
      {"{\"peers\":{" + record(k, ",\"pairedAt\":-1") + "}}", false},
      {"{\"peers\":{" + record(k, ",\"pairedAt\":1.5") + "}}", false},
      {"{\"peers\":{" + record(k, ",\"enabled\":\"yes\"") + "}}", false},
      {"{\"peers\":{" + record(k, ",\"name\":\"a\",\"name\":\"b\"") + "}}", false},
      {"{\"peers\":{" +
           record(k,
                  ",\"screens\":[{\"id\":\"s\",\"name\":\"n\",\"x\":0,\"y\":0,\"width\":1,\"height\":1,\"scale\":1}]") +
           "}}",
       false},
      {"{\"peers\":{" + record(k, ",\"screens\":[[\"s\",\"n\",0,0,1920,1080,1]]") + "}}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bool(read_trust_store_json(c.text)), c.ok);
  }
  // The message names the refused variant together with the accepted spellings.
  auto err = read_trust_store_json("{\"peers\":{" + record(k, ",\"os\":\"Windows\"") + "}}");
  EXPECT_NE(err.error().message.find("unknown variant `Windows`, expected one of `macos`, `windows`, `linux`"),
            std::string::npos);
  // A screen is an 8-element array in field order, so a 1-element array is refused with the
  // expected length named.
  err = read_trust_store_json("{\"peers\":{" + record(k, ",\"screens\":[[\"s\"]]") + "}}");
  EXPECT_NE(err.error().message.find("expected struct Screen with 8 elements"), std::string::npos);
}

// A repeated id in the peers map is accepted, unlike a repeated member inside a record. The second
// record replaces the first before the consistency check runs, and since both are consistent the
// later name survives.
TEST(TrustStore, LaterDuplicateWinsAndIsThenChecked) {
  auto k1 = key_of(1);
  std::string id = device_id(k1);
  auto store = read_trust_store_json("{\"peers\":{" + record(k1, ",\"name\":\"first\"") + "," +
                                     record(k1, ",\"name\":\"second\"") + "}}");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->peers.at(id).name, "second");
}

// A document from before peers' texts were kept as one line, or edited by hand: what it names is
// shown and written back as one line all the same.
TEST(TrustStore, PeersTextsAreReadAsOneLine) {
  auto k = key_of(1);
  // `clean` is what reading must make of `evil`. The newline and carriage return each become a
  // space, ESC and BEL are removed, and the printable rest stays as it was.
  const std::string evil = R"(Evil\n<a fake log line>\u001b[31mRED\u001b[0m\u0007\rEnd)";
  const std::string clean = "Evil <a fake log line>[31mRED[0m End";
  auto store = read_trust_store_json("{\"peers\":{" +
                                     record(k, R"(,"name":")" + evil +
                                                   R"(","version":"1.0\u001b]0;x\u0007","screens":[["s\n1",")" + evil +
                                                   R"(",0,0,10,10,1,true]])") +
                                     "}}");
  ASSERT_TRUE(store) << store.error().message;
  const auto& p = store->peers.at(device_id(k));
  EXPECT_EQ(p.name, clean);
  // Removing ESC and BEL from the version leaves its printable characters, "]0;x" included.
  EXPECT_EQ(p.version, "1.0]0;x");
  ASSERT_EQ(p.screens.size(), 1u);
  // The newline inside the screen id becomes a space, just as it does in names.
  EXPECT_EQ(p.screens[0].id, "s 1");
  EXPECT_EQ(p.screens[0].name, clean);
  EXPECT_EQ(trust_store_json(*store).find("\\u"), std::string::npos) << trust_store_json(*store);
}

TEST(TrustStore, WrittenInIdOrderWithEveryMember) {
  test::TempDir dir;
  TrustStore store;
  // Peers are inserted out of id order (fills 9, 1, 5), so sorted output cannot come from
  // insertion order.
  for (std::uint8_t fill : {9, 1, 5}) {
    auto p = new_trusted_peer(key_of(fill), "peer", Os::linux);
    store.peers[p.id] = p;
  }
  // The first peer by id gets one usable screen, one screen with a NaN x and a last_seen. The
  // others keep last_seen empty, so both the number form and the null form appear in the text.
  auto& p = store.peers.begin()->second;
  p.screens.push_back(Screen{"s1", "Main", 0, 0, 1920, 1080, 1.0, true});
  p.screens.push_back(Screen{"bad", "NaN", std::nan(""), 0, 10, 10, 1.0, false});
  p.last_seen = 1700000000123;
  ASSERT_TRUE(save_trust_store(store, dir / "peers.json"));
  std::string text = test::read_text(dir / "peers.json");
  EXPECT_EQ(text.find("NaN"), std::string::npos) << "an unusable screen reached the document";
  // Empty optional members are written as null rather than left out, at the indentation this
  // search expects.
  EXPECT_NE(text.find("\"lastAddress\": null,\n      \"enabled\": true,"), std::string::npos) << text;
  // Screen sizes are written as floating-point numbers, so 1920 appears as 1920.0.
  EXPECT_NE(text.find("\"width\": 1920.0,"), std::string::npos);
  EXPECT_NE(text.find("\"lastSeen\": 1700000000123\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"lastSeen\": null\n"), std::string::npos) << text;
  std::vector<std::size_t> at;
  // Each id's position is taken in map order; ascending positions mean the text lists peers in
  // that same order.
  for (const auto& [id, peer] : store.peers) at.push_back(text.find("\"" + id + "\": {"));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));

  TrustStore back = load_trust_store(dir / "peers.json");
  // Writing left out the NaN screen, so the in-memory copy must lose it too before it can equal
  // what was read back.
  store.peers.begin()->second.screens.pop_back();
  EXPECT_EQ(back, store);
}

TEST(TrustStore, FindAndNew) {
  TrustStore store;
  auto p = new_trusted_peer(key_of(4), "desk", Os::macos);
  EXPECT_EQ(p.id, device_id(key_of(4)));
  EXPECT_EQ(p.public_key, crypto::base64_encode(key_of(4)));
  // Unlike the 0 that a minimal record defaults to.
  EXPECT_GT(p.paired_at, 0u);
  EXPECT_TRUE(p.enabled);
  p.enabled = false;
  store.peers[p.id] = p;
  EXPECT_TRUE(find_trusted_peer(store, key_of(4)));  // disabled still counts
  EXPECT_FALSE(find_trusted_peer(store, key_of(5)));
  // A key with the same fill but one byte shorter finds nothing.
  EXPECT_FALSE(find_trusted_peer(store, key_of(4, 31)));
}

// An empty file does not parse. Loading logs it, leaves a peers.json.bak beside it and yields an
// empty store instead of an error. A file that does not exist also yields an empty store.
TEST(TrustStore, DamagedFileIsBackedUpAndEmpty) {
  test::TempDir dir;
  test::write_text(dir / "peers.json", "");
  test::LogCapture log;
  EXPECT_TRUE(load_trust_store(dir / "peers.json").peers.empty());
  EXPECT_TRUE(log.contains("is unreadable"));
  EXPECT_TRUE(std::filesystem::exists(dir / "peers.json.bak"));
  EXPECT_TRUE(load_trust_store(dir / "missing.json").peers.empty());
}

}  // namespace
}  // namespace quolla
