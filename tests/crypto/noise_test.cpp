/*
 * Tests the Noise XX handshake and its transport cipher. Published vectors are replayed byte for
 * byte with fixed ephemerals. Fresh handshakes are then driven through the Handshake helper, which
 * can alter each message in transit to test tampering, bad lengths and out-of-turn calls. Messages
 * alternate initiator, responder, initiator; after the third, split gives each side a send key and
 * a receive key, each used with its own counting nonce. Transport tests cover the nonce and length
 * limits, authentication failures, and whether a plaintext given as head and body seals exactly as
 * the whole would.
 */
#include "quolla-core/crypto/noise.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>
#include <nlohmann/json.hpp>

namespace quolla::crypto {
namespace {

// Each pair of hex digits becomes one byte; an odd trailing digit is ignored.
Bytes hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The text must decode to no more bytes than the key holds, since std::copy does not check the
// bound.
PrivateKey private_key(const std::string& text) {
  Bytes b = hex(text);
  PrivateKey key;
  std::copy(b.begin(), b.end(), key.bytes.begin());
  return key;
}

Bytes key_bytes(const CipherKey& k) { return Bytes(k.bytes.begin(), k.bytes.end()); }

// Every published Noise_XX_25519_ChaChaPoly_BLAKE2s case, byte for byte: the three handshake
// messages, the handshake hash where given, then transport messages alternating sides.
TEST(NoiseVectors, ReproduceEveryPublishedCase) {
  // The vectors live outside this test tree, relative to the source directory, and the test is
  // skipped rather than failed when they are absent.
  std::string path = std::string(QUOLLA_SOURCE_DIR) +
                     "/../shared/testdata/noise/noise_xx_25519_chachapoly_blake2s.json";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << "Noise test vectors not found at " << path;
  auto doc = nlohmann::json::parse(in);
  ASSERT_FALSE(doc.at("vectors").empty());

  for (const auto& v : doc.at("vectors")) {
    SCOPED_TRACE(v.at("source").get<std::string>());
    // Every vector must name the protocol implemented here, so a file for another suite fails
    // instead of being compared against the wrong algorithms.
    ASSERT_EQ(v.at("protocol_name").get<std::string>(), noise_protocol_name);
    HandshakeState init(true, private_key(v.at("init_static")), hex(v.at("init_prologue")));
    HandshakeState resp(false, private_key(v.at("resp_static")), hex(v.at("resp_prologue")));
    // Fixed ephemerals replace the random ones, which makes each handshake message reproducible
    // and comparable to the vector's ciphertext.
    init.set_local_ephemeral(private_key(v.at("init_ephemeral")));
    resp.set_local_ephemeral(private_key(v.at("resp_ephemeral")));
    const auto& messages = v.at("messages");
    ASSERT_GE(messages.size(), 3u);

    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE("handshake message " + std::to_string(i));
      Bytes payload = hex(messages[i].at("payload"));
      // Messages 0 and 2 go from initiator to responder and message 1 goes back.
      HandshakeState& sender = i % 2 == 0 ? init : resp;
      HandshakeState& receiver = i % 2 == 0 ? resp : init;
      auto message = sender.write_message(payload);
      ASSERT_TRUE(message) << message.error().message;
      EXPECT_EQ(*message, hex(messages[i].at("ciphertext")));
      auto read = receiver.read_message(*message);
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, payload);
    }
    ASSERT_TRUE(init.is_finished());
    ASSERT_TRUE(resp.is_finished());
    // The two sides must agree on the hash even when the vector gives none to compare against.
    EXPECT_EQ(init.handshake_hash(), resp.handshake_hash());
    if (v.contains("handshake_hash")) {
      EXPECT_EQ(Bytes(init.handshake_hash().begin(), init.handshake_hash().end()), hex(v.at("handshake_hash")));
    }
    EXPECT_EQ(init.remote_static(), public_key(private_key(v.at("resp_static"))));
    EXPECT_EQ(resp.remote_static(), public_key(private_key(v.at("init_static"))));

    auto init_keys = init.split();
    auto resp_keys = resp.split();
    ASSERT_TRUE(init_keys && resp_keys);
    // There is one counter per direction. Each starts at 0 and advances only after a message in
    // its own direction.
    std::uint64_t nonces[2] = {0, 0};
    for (std::size_t i = 3; i < messages.size(); ++i) {
      SCOPED_TRACE("transport message " + std::to_string(i));
      // Transport indices continue from 3, so odd indices come from the responder and even ones
      // from the initiator; for example, message 3 is the responder's and message 4 the
      // initiator's.
      bool from_init = i % 2 == 0;
      const CipherKey& send = from_init ? init_keys->send : resp_keys->send;
      const CipherKey& receive = from_init ? resp_keys->receive : init_keys->receive;
      std::uint64_t& nonce = nonces[from_init ? 0 : 1];
      Bytes payload = hex(messages[i].at("payload"));
      // The buffer holds the plaintext plus the tag, and encrypt must report exactly that many
      // bytes written.
      Bytes ciphertext(payload.size() + noise_tag_size);
      auto n = encrypt(send, nonce, payload, ciphertext);
      ASSERT_TRUE(n) << n.error().message;
      EXPECT_EQ(*n, ciphertext.size());
      EXPECT_EQ(ciphertext, hex(messages[i].at("ciphertext")));
      Bytes plaintext(payload.size());
      // Decryption uses the same nonce value before it is incremented below.
      auto m = decrypt(receive, nonce, ciphertext, plaintext);
      ASSERT_TRUE(m) << m.error().message;
      EXPECT_EQ(plaintext, payload);
      ++nonce;
    }
  }
}

// Two sides with fresh identities and the session's prologue; messages pass between them
// through `deliver`, which may alter them in transit.
struct Handshake {
  // Each Handshake generates its own static key pairs, so no two tests share identities.
  KeyPair init_static = *generate_keypair();
  KeyPair resp_static = *generate_keypair();
  HandshakeState init{true, init_static.private_key, as_bytes(noise_prologue)};
  HandshakeState resp{false, resp_static.private_key, as_bytes(noise_prologue)};
  // Each message as written. The copy is taken before `deliver` can change the one that is passed
  // on.
  std::vector<Bytes> sent;

  // Runs the messages from `from` on; returns the first failure, naming the message.
  template <class Deliver> Result<void> run(Deliver deliver, std::size_t from = 0) {
    for (std::size_t i = from; i < 3; ++i) {
      HandshakeState& sender = i % 2 == 0 ? init : resp;
      HandshakeState& receiver = i % 2 == 0 ? resp : init;
      // The payloads are empty, so any non-empty payload read back means the message was misread.
      auto message = sender.write_message({});
      if (!message) return fail("write " + std::to_string(i) + ": " + message.error().message);
      sent.push_back(*message);
      // `deliver` may change the message in place, and the receiver then reads the changed bytes.
      deliver(i, *message);
      auto payload = receiver.read_message(*message);
      if (!payload) return fail("read " + std::to_string(i) + ": " + payload.error().message);
      if (!payload->empty()) return fail("payload not empty");
    }
    return {};
  }
  Result<void> run() {
    // The deliver passed here forwards every message unchanged.
    return run([](std::size_t, Bytes&) {});
  }
};

TEST(NoiseHandshake, FreshSidesAgreeOnHashKeysAndStatics) {
  Handshake hs;
  auto r = hs.run();
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(hs.sent.size(), 3u);
  // With empty payloads, message 0 is the 32-byte ephemeral. Message 1 is 96 bytes: a 32-byte
  // ephemeral, a 48-byte encrypted static (32 plus a 16-byte tag) and a 16-byte tag for the empty
  // payload. Message 2 is 64 bytes: 48 plus 16.
  EXPECT_EQ(hs.sent[0].size(), 32u);
  EXPECT_EQ(hs.sent[1].size(), 96u);
  EXPECT_EQ(hs.sent[2].size(), 64u);
  EXPECT_TRUE(hs.init.is_finished() && hs.resp.is_finished());
  EXPECT_EQ(hs.init.handshake_hash(), hs.resp.handshake_hash());
  EXPECT_EQ(hs.init.remote_static(), hs.resp_static.public_key);
  EXPECT_EQ(hs.resp.remote_static(), hs.init_static.public_key);

  auto ik = hs.init.split();
  auto rk = hs.resp.split();
  ASSERT_TRUE(ik && rk);
  // The initiator's send key is the responder's receive key and the reverse, and the two
  // directions use different keys.
  EXPECT_EQ(key_bytes(ik->send), key_bytes(rk->receive));
  EXPECT_EQ(key_bytes(ik->receive), key_bytes(rk->send));
  EXPECT_NE(key_bytes(ik->send), key_bytes(ik->receive));

  // Each direction with its own nonce; in place, as a session frame buffer is used.
  for (std::uint64_t nonce : {std::uint64_t{0}, std::uint64_t{1}, noise_nonce_limit - 1}) {
    // Two plaintext bytes are followed by 16 bytes of room for the tag, so sealing writes 18 bytes
    // into the same buffer it reads.
    Bytes frame = {'h', 'i', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto n = encrypt(rk->send, nonce, std::span(frame).first(2), frame);
    ASSERT_TRUE(n);
    // Decrypt reads the 18 sealed bytes and returns the plaintext length, 2, leaving the plaintext
    // at the front of the buffer.
    auto m = decrypt(ik->receive, nonce, std::span(frame).first(*n), frame);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(*m)), (Bytes{'h', 'i'}));
  }
}

TEST(NoiseHandshake, WrongPrologueFailsAtTheSecondMessage) {
  Handshake hs;
  // Only the responder gets another prologue. Message 0 carries nothing authenticated, so the
  // mismatch first shows when the initiator reads message 1.
  hs.resp = HandshakeState(false, hs.resp_static.private_key, as_bytes("quolla/2"));
  auto r = hs.run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "read 1: decryption failed");
}

// A byte flipped anywhere in transit fails the handshake at the first message that
// authenticates it; the first message carries nothing authenticated, so its change shows
// at the second. The failed side stays failed.
TEST(NoiseHandshake, TamperedMessageFails) {
  struct Case {
    std::size_t message, offset, fails_at;
  };
  // A change to message 0 or 1 surfaces when the initiator reads message 1, and a change to
  // message 2 surfaces when the responder reads it. The offsets cover the first and last byte of
  // each message and one byte in the middle of message 1.
  for (Case c :
       {Case{0, 0, 1}, Case{0, 31, 1}, Case{1, 0, 1}, Case{1, 40, 1}, Case{1, 95, 1}, Case{2, 0, 2}, Case{2, 63, 2}}) {
    SCOPED_TRACE(testing::Message() << "message " << c.message << " offset " << c.offset);
    Handshake hs;
    auto r = hs.run([&](std::size_t i, Bytes& m) {
      if (i == c.message) m[c.offset] ^= 0x01;
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "read " + std::to_string(c.fails_at) + ": decryption failed");
    // This picks the side that read the failing message: message 1 is read by the initiator and
    // message 2 by the responder.
    HandshakeState& failed = c.fails_at % 2 == 0 ? hs.resp : hs.init;
    EXPECT_FALSE(failed.is_finished());
    // After a failure, split and write keep returning the original decryption error instead of
    // going on.
    EXPECT_EQ(failed.split().error().message, "decryption failed");
    EXPECT_EQ(failed.write_message({}).error().message, "decryption failed");
  }
}

// Messages of the wrong length, including the empty one, are refused without reading past
// their end.
TEST(NoiseHandshake, MalformedLengthsFailCleanly) {
  struct Case {
    std::size_t message, size;
    const char* error;
  };
  // Each size falls short of a fixed part of its message or, at 65536, exceeds the Noise limit of
  // 65535 bytes. The exceptions are 97 and 65, one byte over the full sizes of messages 1 and 2:
  // these parse, then fail authentication.
  for (Case c :
       {Case{0, 0, "bad message length"}, Case{0, 31, "bad message length"}, Case{0, 65536, "bad message length"},
        Case{1, 0, "bad message length"}, Case{1, 31, "bad message length"}, Case{1, 79, "bad message length"},
        Case{1, 95, "bad message length"}, Case{1, 97, "decryption failed"}, Case{2, 0, "bad message length"},
        Case{2, 47, "bad message length"}, Case{2, 63, "bad message length"}, Case{2, 65, "decryption failed"}}) {
    SCOPED_TRACE(testing::Message() << "message " << c.message << " size " << c.size);
    Handshake hs;
    auto r = hs.run([&](std::size_t i, Bytes& m) {
      if (i == c.message) m.resize(c.size);
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "read " + std::to_string(c.message) + ": " + c.error);
  }
}

TEST(NoiseHandshake, LowOrderEphemeralIsRefused) {
  Handshake hs;
  // The 32-byte ephemeral read here is accepted. The refusal only comes when writing message 1
  // computes the Diffie-Hellman with it.
  ASSERT_TRUE(hs.resp.read_message(Bytes(32, 0)));
  auto m = hs.resp.write_message({});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message, "invalid public key");
}

// Out-of-turn calls are refused without moving the state on, so a full run afterwards still
// succeeds. Once the handshake has finished, both writing and reading are refused.
TEST(NoiseHandshake, CallsOutOfTurnAreRefused) {
  Handshake hs;
  EXPECT_EQ(hs.init.read_message(Bytes(32)).error().message, "handshake message out of turn");
  EXPECT_EQ(hs.resp.write_message({}).error().message, "handshake message out of turn");
  EXPECT_EQ(hs.init.split().error().message, "handshake incomplete");
  // A refused call leaves the handshake intact.
  ASSERT_TRUE(hs.run());
  EXPECT_EQ(hs.init.write_message({}).error().message, "handshake already finished");
  EXPECT_EQ(hs.resp.read_message(hs.sent[2]).error().message, "handshake already finished");
}

TEST(NoiseTransport, RefusesWhatCannotBeSentOrIsNotAuthentic) {
  CipherKey key;
  key.bytes.fill(7);
  CipherKey other;
  Bytes sealed(3 + noise_tag_size);
  ASSERT_TRUE(encrypt(key, 5, Bytes{1, 2, 3}, sealed));
  Bytes out(noise_max_message);

  // noise_nonce_limit itself is refused for sealing and for opening alike.
  EXPECT_EQ(encrypt(key, noise_nonce_limit, Bytes{1}, out).error().message, "nonce exhausted");
  EXPECT_EQ(decrypt(key, noise_nonce_limit, sealed, out).error().message, "nonce exhausted");
  Bytes big(noise_max_message + 1);
  // A plaintext of noise_max_message - tag + 1 bytes would seal to one byte more than the maximum.
  EXPECT_EQ(encrypt(key, 0, std::span(big).first(noise_max_message - noise_tag_size + 1), big).error().message,
            "message too long");
  // The output must hold the plaintext plus the tag, so a buffer one byte shorter is refused.
  EXPECT_EQ(encrypt(key, 0, Bytes(4), std::span(out).first(4 + noise_tag_size - 1)).error().message,
            "output buffer too small");

  struct Case {
    const char* what;
    Bytes ciphertext;
    std::uint64_t nonce;
    const CipherKey* key;
  };
  // Flipping a bit of the ciphertext body must break the tag check, just as using another nonce or
  // key does. The 15-byte case is shorter than the 16-byte tag.
  Bytes flipped = sealed;
  flipped[1] ^= 0x80;
  for (const Case& c : {Case{"other nonce", sealed, 6, &key}, Case{"other key", sealed, 5, &other},
                        Case{"flipped bit", flipped, 5, &key},
                        Case{"shorter than tag", Bytes(sealed.begin(), sealed.begin() + 15), 5, &key},
                        Case{"empty", Bytes{}, 5, &key}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decrypt(*c.key, c.nonce, c.ciphertext, out).error().message, "decryption failed");
  }

  // Sealing an empty plaintext yields the tag alone, which opens into an empty buffer with length
  // 0.
  Bytes tag_only(noise_tag_size);
  ASSERT_TRUE(encrypt(key, 0, {}, tag_only));
  EXPECT_EQ(decrypt(key, 0, tag_only, {}), 0u);
}

// Passing a head and a body must give the same bytes that libsodium's ChaCha20-Poly1305 IETF gives
// for their concatenation.
TEST(NoiseTransport, TwoPartPlaintextSealsAsTheWholeWould) {
  CipherKey key;
  for (std::size_t i = 0; i < key.bytes.size(); ++i) key.bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  Bytes plain(noise_max_message - noise_tag_size);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 31 + 5);

  // Heads shorter than, equal to and longer than a key stream block; bodies from none to the most.
  for (const std::size_t head : {0, 1, 20, 63, 64, 65, 130}) {
    for (const std::size_t body :
         {std::size_t{0}, std::size_t{1}, std::size_t{44}, std::size_t{64}, std::size_t{1000}, plain.size() - 130}) {
      SCOPED_TRACE(std::to_string(head) + " + " + std::to_string(body));
      const auto whole = std::span(plain).first(head + body);
      Bytes expected(whole.size() + noise_tag_size);
      // The Noise nonce for counter 9 puts 4 zero bytes first, then the counter little-endian, so
      // only byte 4 is set.
      const auto npub = [] {
        std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> n{};
        n[4] = 9;
        return n;
      }();
      // The reference seal covers the whole plaintext with no associated data.
      crypto_aead_chacha20poly1305_ietf_encrypt(expected.data(), nullptr, whole.data(), whole.size(), nullptr, 0,
                                                nullptr, npub.data(), key.data());
      Bytes sealed(expected.size());
      ASSERT_EQ(encrypt(key, 9, whole.first(head), whole.subspan(head), sealed), expected.size());
      EXPECT_EQ(sealed, expected);

      // The head sealed in place, in front of where the output goes.
      Bytes in_place(expected.size());
      // The head is copied to the start of the output and passed as a span of that same buffer, so
      // sealing must read each head byte before overwriting it.
      std::copy_n(whole.begin(), head, in_place.begin());
      ASSERT_TRUE(encrypt(key, 9, std::span(in_place).first(head), whole.subspan(head), in_place));
      EXPECT_EQ(in_place, expected);
    }
  }
}

// Two generated pairs must differ, and the public key derived from the private key must equal the
// one returned with it.
TEST(NoiseKeys, GeneratedPairsAreFreshAndConsistent) {
  auto a = generate_keypair();
  auto b = generate_keypair();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->public_key, b->public_key);
  EXPECT_EQ(public_key(a->private_key), a->public_key);
}

}  // namespace
}  // namespace quolla::crypto
