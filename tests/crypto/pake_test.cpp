/*
 * Tests the SPAKE2 exchange, which derives a shared key from the pairing code and a hash bound to
 * the connection. The key must agree only when both code and hash are equal, and each exchange
 * must draw new secrets. Malformed messages must be refused, along with curve points that lie
 * outside the prime-order group or force the identity. The confirmation tags are tested as well. A
 * message is one side byte followed by a 32-byte Ed25519 point, and OpenSSL big integers with
 * libsodium recompute the derived values independently.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <sodium.h>

#include "quolla-core/crypto/hkdf.hpp"
#include "quolla-core/crypto/pake.hpp"
#include "support/random_failure.hpp"

namespace quolla::pairing {
namespace {

using Point = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;

crypto::Digest hash_filled(std::uint8_t value) {
  crypto::Digest h;
  h.fill(value);
  return h;
}

// Records a start failure as a test failure and hands back the state to finish with and the
// message to send.
PakeStart start(std::string_view code, const crypto::Digest& h) {
  auto s = pake_start(crypto::as_bytes(code), h);
  EXPECT_TRUE(s) << s.error().message;
  return std::move(*s);
}

// Decoding must fill all 32 bytes, otherwise the test fails.
Point hex_point(std::string_view text) {
  Point p{};
  EXPECT_EQ(sodium_hex2bin(p.data(), p.size(), text.data(), text.size(), nullptr, nullptr, nullptr), 0);
  return p;
}

// The result is 33 bytes: the side byte, then the point.
Bytes message_of(std::uint8_t side, const Point& p) {
  Bytes m(1 + p.size());
  m[0] = side;
  std::copy(p.begin(), p.end(), m.begin() + 1);
  return m;
}

// Big integers for recomputing, independently of the code under test, the values it derives.
using Big = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
Big big() { return Big(BN_new(), &BN_free); }

// A big-endian integer reduced mod m, as 32 little-endian bytes.
Point reduce_big_endian(std::span<const std::uint8_t> be, const BIGNUM* m) {
  Big v = big();
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
  BN_bin2bn(be.data(), static_cast<int>(be.size()), v.get());
  BN_nnmod(v.get(), v.get(), m, ctx.get());
  Point out{};
  BN_bn2lebinpad(v.get(), out.data(), static_cast<int>(out.size()));
  return out;
}

std::string exchange_error(std::string_view name) { return "pairing exchange failed: " + std::string(name); }

TEST(Pake, SameCodeAndHashGiveOneKeyDifferentOnesDoNot) {
  struct Case {
    const char* code_a;
    std::uint8_t hash_a;
    const char* code_b;
    std::uint8_t hash_b;
    bool same_key;
  } cases[] = {
      {"123456", 1, "123456", 1, true},
      {"000000", 7, "000000", 7, true},
      {"123456", 1, "123457", 1, false},  // wrong code
      {"123456", 1, "123456", 2, false},  // the two ends of different connections
  };
  for (const auto& c : cases) {
    auto a = start(c.code_a, hash_filled(c.hash_a));
    auto b = start(c.code_b, hash_filled(c.hash_b));
    auto key_a = pake_finish(std::move(a.state), b.message);
    // Each side finishes with its own state and the other's message. A mismatch is not an error
    // here: both sides finish, only with different keys.
    auto key_b = pake_finish(std::move(b.state), a.message);
    ASSERT_TRUE(key_a && key_b) << c.code_b;
    EXPECT_EQ(key_a->bytes == key_b->bytes, c.same_key) << c.code_a << " " << c.code_b;
  }
}

TEST(Pake, EveryExchangeDrawsNewSecrets) {
  auto h = hash_filled(3);
  auto a1 = start("123456", h), b1 = start("123456", h);
  auto a2 = start("123456", h), b2 = start("123456", h);
  // Equal code and hash still give different messages, so each start draws a new secret.
  EXPECT_NE(a1.message, a2.message);
  auto k1 = pake_finish(std::move(a1.state), b1.message);
  auto k2 = pake_finish(std::move(a2.state), b2.message);
  ASSERT_TRUE(k1 && k2);
  EXPECT_NE(k1->bytes, k2->bytes);
}

TEST(Pake, MalformedMessagesFailWithTheirReason) {
  auto h = hash_filled(4);
  auto peer = start("123456", h);
  Point peer_element;
  std::copy(peer.message.begin() + 1, peer.message.end(), peer_element.begin());
  // A correctly sided message with one byte too many, 34 bytes in all.
  Bytes long_message = message_of(0x53, peer_element);
  long_message.push_back(0);

  struct Case {
    const char* what;
    Bytes message;
    const char* reason;
  } cases[] = {
      {"empty", {}, "WrongLength"},
      {"32 bytes", Bytes(peer.message.begin() + 1, peer.message.end()), "WrongLength"},
      {"34 bytes", long_message, "WrongLength"},
      {"side A", message_of(0x41, peer_element), "BadSide"},
      {"no point", message_of(0x53, hex_point("02" + std::string(62, '0'))), "CorruptMessage"},
  };
  for (const auto& c : cases) {
    // Each case starts anew because finishing consumes the state.
    auto key = pake_finish(std::move(start("123456", h).state), c.message);
    ASSERT_FALSE(key) << c.what;
    EXPECT_EQ(key.error().message, exchange_error(c.reason)) << c.what;
  }
}

TEST(Pake, RejectsPointsOutsideThePrimeOrderGroupAndForcedIdentity) {
  // `one` is the scalar 1, so `base` is the Ed25519 base point. Adding the order-8 point gives a
  // point that lies on the curve but outside the prime-order group.
  Point base{}, order8 = hex_point("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
  std::array<std::uint8_t, 32> one{1};
  ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(base.data(), one.data()), 0);
  Point mixed{};
  ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), base.data(), order8.data()), 0);

  // w·S for the password: a peer sending it makes Y − w·S the identity. w is recomputed here
  // from its definition, 48 bytes of HKDF read big-endian and reduced mod l.
  std::array<std::uint8_t, 48> okm{};
  // Empty salt, the code as input key material and a fixed label as info.
  ASSERT_TRUE(crypto::hkdf(crypto::Hash::sha256, {}, crypto::as_bytes("123456"), crypto::as_bytes("SPAKE2 pw"), okm));
  Big l = big();
  BIGNUM* l_raw = l.get();
  // l is the order of Ed25519's prime-order group. Reducing mod l keeps w a valid scalar for the
  // noclamp multiplication below.
  BN_hex2bn(&l_raw, "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");
  Point w = reduce_big_endian(okm, l.get()), w_s{};
  // noclamp uses w exactly as computed, so w_s equals the element a peer would need to send.
  ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(w_s.data(), w.data(), symmetric_element.data()), 0);

  // The two "y =" cases encode a y coordinate that is not below the field prime. They are refused
  // like the other points here.
  struct Case {
    const char* what;
    Point element;
  } cases[] = {
      {"identity", hex_point("01" + std::string(62, '0'))},
      {"identity with x sign set", hex_point("01" + std::string(60, '0') + "80")},
      {"order 2", hex_point("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
      {"order 8", order8},
      {"base point plus order 8", mixed},
      {"identity, y = p + 1", hex_point("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
      {"y = p + 3", hex_point("f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
      {"w·S", w_s},
  };
  auto h = hash_filled(5);
  for (const auto& c : cases) {
    // Every case finishes against a crafted point and must fail with CorruptMessage rather than
    // yield a key.
    auto key = pake_finish(std::move(start("123456", h).state), message_of(0x53, c.element));
    ASSERT_FALSE(key) << c.what;
    EXPECT_EQ(key.error().message, exchange_error("CorruptMessage")) << c.what;
  }
}

TEST(PakeDeathTest, FailingRandomSourceGivesTheSystemError) {
  EXPECT_EXIT(
      {
        test::make_random_source_fail();
        auto s = pake_start(crypto::as_bytes("123456"), hash_filled(6));
        bool ok = !s && s.error().message.find("(os error 38)") != std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// This rebuilds the symmetric element from its definition. 48 HKDF bytes under the label give a y
// coordinate once reduced mod p = 2^255 - 19, built as bit 255 minus 19.
TEST(SymmetricElement, IsTheLabelHashedToTheCurve) {
  std::array<std::uint8_t, 48> okm{};
  ASSERT_TRUE(crypto::hkdf(crypto::Hash::sha256, {}, crypto::as_bytes("symmetric"),
                           crypto::as_bytes("SPAKE2 arbitrary element"), okm));
  Big p = big();
  BN_set_bit(p.get(), 255);
  BN_sub_word(p.get(), 19);
  Point y = reduce_big_endian(okm, p.get());

  // Successive y with even x (sign bit clear) until one decodes to a curve point whose multiple
  // by the cofactor is not the identity. The sum refuses encodings that are no curve point.
  Point found{};
  for (int tries = 0; tries < 100; ++tries) {
    Point p2{}, p4{}, p8{};
    // Three doublings multiply by 8, the cofactor. libsodium's add fails on an encoding that is no
    // point, and is_valid_point refuses the identity, so the first y that passes gives the
    // cofactor-cleared point.
    if (crypto_core_ed25519_add(p2.data(), y.data(), y.data()) == 0 &&
        crypto_core_ed25519_add(p4.data(), p2.data(), p2.data()) == 0 &&
        crypto_core_ed25519_add(p8.data(), p4.data(), p4.data()) == 0 &&
        crypto_core_ed25519_is_valid_point(p8.data()) == 1) {
      found = p8;
      break;
    }
    sodium_increment(y.data(), y.size());  // y stays far below p for the few steps needed
  }
  EXPECT_EQ(found, symmetric_element);
  EXPECT_EQ(crypto_core_ed25519_is_valid_point(symmetric_element.data()), 1);
}

// A tag depends on the role and on the hash, so a tag echoed back from the other side, or one from
// another connection, does not match.
TEST(ConfirmTag, RolesDifferAndOnlyTheWholeTagMatches) {
  SharedKey key;
  key.bytes.fill(9);
  auto h = hash_filled(8);
  Tag tag_i = confirm_tag(key, h, role_initiator);
  Tag tag_r = confirm_tag(key, h, role_responder);
  EXPECT_NE(tag_i, tag_r);
  EXPECT_NE(confirm_tag(key, hash_filled(1), role_initiator), tag_i);

  Bytes exact(tag_i.begin(), tag_i.end());
  Bytes short_tag(tag_i.begin(), tag_i.end() - 1);
  Bytes long_tag = exact;
  long_tag.push_back(0);
  Bytes last_changed = exact;
  last_changed.back() ^= 1;
  // A match needs equal length and every byte equal. A prefix, one extra byte and a change in the
  // last byte all fail.
  EXPECT_TRUE(tag_matches(exact, tag_i));
  EXPECT_FALSE(tag_matches(short_tag, tag_i));
  EXPECT_FALSE(tag_matches(long_tag, tag_i));
  EXPECT_FALSE(tag_matches(last_changed, tag_i));
  EXPECT_FALSE(tag_matches(tag_r, tag_i));  // an echoed tag
}

}  // namespace
}  // namespace quolla::pairing
