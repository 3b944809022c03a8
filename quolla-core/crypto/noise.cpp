/*
 * Implements the Noise XX handshake with Curve25519 key agreement, ChaCha20-Poly1305 (IETF)
 * encryption and BLAKE2s hashing, plus the transport encryption used after it. SymmetricState
 * keeps the chaining key ck_, the handshake hash h_ and a cipher that gets a key from the first DH
 * onward. HandshakeState walks the three XX messages: message_index_ picks the token list and
 * decides whose turn it is. It stops for good at the first failure, which it keeps in failure_.
 * Once the three messages are done, split derives two transport keys, handed out in an order that
 * depends on the role.
 */
#include "quolla-core/crypto/noise.hpp"

#include <algorithm>
#include <cstring>

#include <sodium.h>

#include "quolla-core/crypto/hkdf.hpp"

namespace quolla::crypto {
namespace {

using ByteView = std::span<const std::uint8_t>;

constexpr std::size_t dh_size = 32;
constexpr std::size_t hash_size = 32;

// ---- Noise's HKDF ----

// Noise's HKDF with two outputs: HKDF with the chaining key as salt and no info.
Result<void> noise_hkdf(const SecretArray<hash_size>& chaining_key, ByteView input_key_material,
                        SecretArray<hash_size>& first, SecretArray<hash_size>& second) {
  // A 64-byte HKDF output is cut into two 32-byte outputs: bytes 0 to 31 go to first and bytes 32
  // to 63 to second.
  SecretArray<2 * hash_size> both;
  // The chaining key serves as the salt and info is empty, as Noise's HKDF requires.
  if (auto r = hkdf(Hash::blake2s_256, chaining_key.bytes, input_key_material, {}, both.bytes); !r) return r;
  std::copy_n(both.bytes.begin(), hash_size, first.bytes.begin());
  std::copy_n(both.bytes.begin() + hash_size, hash_size, second.bytes.begin());
  return {};
}

// ---- ChaCha20-Poly1305 (IETF) ----

// 96-bit nonce: four zero bytes, then the counter in little-endian order.
std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> aead_nonce(std::uint64_t n) {
  // Counter 1 gives 00 00 00 00 01 00 00 00 00 00 00 00.
  std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> out{};
  for (std::size_t i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return out;
}

// Pads the MAC input to a multiple of 16 bytes: 20 bytes get 12 zeros, and 32 bytes get none.
void poly1305_pad16(crypto_onetimeauth_poly1305_state& mac, std::size_t n) {
  static constexpr std::uint8_t zeros[16] = {};
  if (n % 16) crypto_onetimeauth_poly1305_update(&mac, zeros, 16 - n % 16);
}

// The plaintext is head followed by body. The construction is the AEAD's own (the first key
// stream block keys Poly1305, the rest encrypts), spelled out so that body is sealed from where
// it lies: a frame's file data is not first copied behind its header. head may be out itself
// (in place); body must not overlap out.
Result<std::size_t> aead_encrypt(const CipherKey& key, std::uint64_t nonce, ByteView ad, ByteView head, ByteView body,
                                 std::span<std::uint8_t> out) {
  ensure_sodium();
  const std::size_t n = head.size() + body.size();
  // The limit value itself is never used as a nonce, in either direction.
  if (nonce == noise_nonce_limit) return fail("nonce exhausted");
  // Plaintext plus tag must fit in one Noise message.
  if (n > noise_max_message - noise_tag_size) return fail("message too long");
  if (out.size() < n + noise_tag_size) return fail("output buffer too small");
  const auto npub = aead_nonce(nonce);
  // The key stream block at counter 0 is used only to key Poly1305, so encryption starts at
  // counter 1.
  SecretArray<64> block0;
  crypto_stream_chacha20_ietf(block0.bytes.data(), block0.bytes.size(), npub.data(), key.data());

  // The head and the start of body up to a whole key stream block are encrypted in out; the rest
  // of body straight from its place, from the block it starts at.
  constexpr std::size_t block = 64;
  // The head is rounded up to a whole number of 64-byte blocks, capped at n. With a 10-byte head
  // and a 1000-byte body, lead is 64: out holds the 10 head bytes and the first 54 body bytes,
  // encrypted at counter 1. The remaining 946 body bytes are encrypted from body+54 into out+64,
  // starting at counter 2.
  const std::size_t lead = std::min(n, (head.size() + block - 1) / block * block);
  // memmove rather than memcpy, because head may be out itself.
  if (!head.empty()) std::memmove(out.data(), head.data(), head.size());
  if (lead > head.size()) std::memcpy(out.data() + head.size(), body.data(), lead - head.size());
  crypto_stream_chacha20_ietf_xor_ic(out.data(), out.data(), lead, npub.data(), 1, key.data());
  // The second part starts exactly where the first ended, so its counter is 1 + lead/64 and the
  // key stream stays continuous.
  if (n > lead)
    crypto_stream_chacha20_ietf_xor_ic(out.data() + lead, body.data() + (lead - head.size()), n - lead, npub.data(),
                                       static_cast<std::uint32_t>(1 + lead / block), key.data());

  // The tag covers the associated data, zero padding, the ciphertext, zero padding again, and then
  // both lengths as 8-byte little-endian numbers, as the IETF AEAD defines.
  crypto_onetimeauth_poly1305_state mac;
  crypto_onetimeauth_poly1305_init(&mac, block0.bytes.data());
  crypto_onetimeauth_poly1305_update(&mac, ad.data(), ad.size());
  poly1305_pad16(mac, ad.size());
  crypto_onetimeauth_poly1305_update(&mac, out.data(), n);
  poly1305_pad16(mac, n);
  std::uint8_t lengths[16];
  for (std::size_t i = 0; i < 8; ++i) {
    lengths[i] = static_cast<std::uint8_t>(std::uint64_t{ad.size()} >> (8 * i));
    lengths[8 + i] = static_cast<std::uint8_t>(std::uint64_t{n} >> (8 * i));
  }
  crypto_onetimeauth_poly1305_update(&mac, lengths, sizeof lengths);
  // The tag is written right after the n ciphertext bytes.
  crypto_onetimeauth_poly1305_final(&mac, out.data() + n);
  sodium_memzero(&mac, sizeof mac);
  return n + noise_tag_size;
}

Result<std::size_t> aead_decrypt(const CipherKey& key, std::uint64_t nonce, ByteView ad, ByteView ciphertext,
                                 std::span<std::uint8_t> out) {
  ensure_sodium();
  if (nonce == noise_nonce_limit) return fail("nonce exhausted");
  if (ciphertext.size() > noise_max_message) return fail("message too long");
  // A ciphertext shorter than the tag cannot be authentic, and the subtraction below would
  // otherwise underflow.
  if (ciphertext.size() < noise_tag_size) return fail("decryption failed");
  if (out.size() < ciphertext.size() - noise_tag_size) return fail("output buffer too small");
  auto npub = aead_nonce(nonce);
  unsigned long long len = 0;
  // libsodium checks the tag before it releases any plaintext, and any mismatch is reported only
  // as "decryption failed".
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &len, nullptr, ciphertext.data(), ciphertext.size(),
                                                ad.data(), ad.size(), npub.data(), key.data()) != 0)
    return fail("decryption failed");
  return static_cast<std::size_t>(len);
}

// ---- The XX pattern ----

enum class Token { e, s, ee, es, se };

// XX pattern: initiator sends e; responder sends e, ee, s, es; initiator sends s, se. Both s
// tokens come after a DH, so they are always sent encrypted.
constexpr Token message_0[] = {Token::e};
constexpr Token message_1[] = {Token::e, Token::ee, Token::s, Token::es};
constexpr Token message_2[] = {Token::s, Token::se};
constexpr std::array<std::span<const Token>, 3> xx_messages = {message_0, message_1, message_2};

Error bad_length() { return Error{"bad message length"}; }

}  // namespace

// ---- Keys and transport ----

Result<KeyPair> generate_keypair() {
  KeyPair pair;
  // The private key is random bytes, and the public key is derived from it.
  if (!random_bytes(pair.private_key.bytes)) return fail("keypair generation");
  pair.public_key = public_key(pair.private_key);
  return pair;
}

PublicKey public_key(const PrivateKey& private_key) {
  ensure_sodium();
  PublicKey out;
  // The product of a clamped scalar and the base point is never the identity, so this cannot fail.
  crypto_scalarmult_base(out.data(), private_key.data());
  return out;
}

// Transport messages use no associated data. Each call needs a new nonce from the caller.
Result<std::size_t> encrypt(const CipherKey& key, std::uint64_t nonce, ByteView plaintext, std::span<std::uint8_t> out) {
  return aead_encrypt(key, nonce, {}, plaintext, {}, out);
}

Result<std::size_t> encrypt(const CipherKey& key, std::uint64_t nonce, ByteView head, ByteView body,
                            std::span<std::uint8_t> out) {
  return aead_encrypt(key, nonce, {}, head, body, out);
}

Result<std::size_t> decrypt(const CipherKey& key, std::uint64_t nonce, ByteView ciphertext,
                            std::span<std::uint8_t> out) {
  return aead_decrypt(key, nonce, {}, ciphertext, out);
}

// ---- SymmetricState ----

namespace detail {

Result<void> SymmetricState::initialize(std::string_view protocol_name) {
  ByteView name = as_bytes(protocol_name);
  // A name of up to 32 bytes is copied into h_ and zero-padded; a longer one is hashed to 32 bytes
  // instead.
  if (name.size() <= hash_size) {
    h_.fill(0);
    std::copy(name.begin(), name.end(), h_.begin());
  } else {
    hash_of(Hash::blake2s_256, {name}, h_);
  }
  // ck_ starts out equal to h_, and the cipher starts with no key.
  std::copy(h_.begin(), h_.end(), ck_.bytes.begin());
  cipher_ = CipherState{};
  return {};
}

Result<void> SymmetricState::mix_hash(ByteView data) {
  Digest next;
  // h_ becomes BLAKE2s(h_ || data).
  hash_of(Hash::blake2s_256, {h_, data}, next);
  h_ = next;
  return {};
}

Result<void> SymmetricState::mix_key(ByteView input_key_material) {
  SecretArray<hash_size> next_ck;
  SecretArray<hash_size> temp_k;
  if (auto r = noise_hkdf(ck_, input_key_material, next_ck, temp_k); !r) return r;
  ck_ = next_ck;
  cipher_.k = temp_k;
  cipher_.has_key = true;
  // Each new key restarts its nonce at 0.
  cipher_.n = 0;
  return {};
}

// Appends to out instead of overwriting it, so the tokens of one message gather in one buffer.
Result<void> SymmetricState::encrypt_and_hash(ByteView plaintext, Bytes& out) {
  std::size_t start = out.size();
  if (!cipher_.has_key) {
    out.insert(out.end(), plaintext.begin(), plaintext.end());
  } else {
    out.resize(start + plaintext.size() + noise_tag_size);
    // Encryption uses the h_ from before this data is mixed in, and that h_ is the associated
    // data; the reader must follow the same order.
    auto len = aead_encrypt(cipher_.k, cipher_.n, h_, plaintext, {}, std::span(out).subspan(start));
    if (!len) return tl::unexpected(len.error());
    ++cipher_.n;
  }
  // The bytes that were sent (ciphertext once a key exists) are mixed in, not the plaintext.
  return mix_hash(ByteView(out).subspan(start));
}

Result<Bytes> SymmetricState::decrypt_and_hash(ByteView ciphertext) {
  Bytes plaintext;
  if (!cipher_.has_key) {
    plaintext.assign(ciphertext.begin(), ciphertext.end());
  } else {
    if (ciphertext.size() < noise_tag_size) return fail("bad message length");
    plaintext.resize(ciphertext.size() - noise_tag_size);
    auto len = aead_decrypt(cipher_.k, cipher_.n, h_, ciphertext, plaintext);
    if (!len) return tl::unexpected(len.error());
    ++cipher_.n;
  }
  // Mixes in the received ciphertext, matching what the writer mixed.
  if (auto r = mix_hash(ciphertext); !r) return tl::unexpected(r.error());
  return plaintext;
}

Result<void> SymmetricState::split(CipherKey& first, CipherKey& second) const {
  // Uses empty input key material, as Noise's Split does.
  return noise_hkdf(ck_, {}, first, second);
}

}  // namespace detail

// ---- HandshakeState ----

HandshakeState::HandshakeState(bool initiator, const PrivateKey& local_static, std::span<const std::uint8_t> prologue)
    : initiator_(initiator), static_{local_static, public_key(local_static)} {
  // A failure here is stored in failure_, so every later write, read or split returns it.
  auto r = symmetric_.initialize(noise_protocol_name);
  if (r) r = symmetric_.mix_hash(prologue);
  if (!r) failure_ = r.error();
}

// Fixes the ephemeral key in advance; write_tokens then uses it instead of generating one.
void HandshakeState::set_local_ephemeral(const PrivateKey& ephemeral) {
  ephemeral_ = KeyPair{ephemeral, public_key(ephemeral)};
  ephemeral_set_ = true;
}

bool HandshakeState::is_finished() const { return !failure_ && message_index_ == xx_messages.size(); }

Result<void> HandshakeState::check_turn(bool writing) const {
  if (failure_) return tl::unexpected(*failure_);
  if (message_index_ >= xx_messages.size()) return fail("handshake already finished");
  // The initiator writes the even messages (0 and 2) and the responder writes message 1. For the
  // responder at index 1: (1 % 2 == 0) is false, which equals initiator_ == false, so the turn is
  // ours.
  bool ours = (message_index_ % 2 == 0) == initiator_;
  if (ours != writing) return fail("handshake message out of turn");
  return {};
}

Result<Bytes> HandshakeState::write_message(std::span<const std::uint8_t> payload) {
  if (auto r = check_turn(true); !r) return tl::unexpected(r.error());
  Bytes out;
  auto r = write_tokens(payload, out);
  // The size is checked only after writing, because the token list and payload decide the length.
  if (r && out.size() > noise_max_message) r = fail("message too long");
  if (!r) {
    failure_ = r.error();
    return tl::unexpected(r.error());
  }
  // The index advances only on success; a failed message leaves failure_ set instead.
  ++message_index_;
  return out;
}

Result<Bytes> HandshakeState::read_message(std::span<const std::uint8_t> message) {
  if (auto r = check_turn(false); !r) return tl::unexpected(r.error());
  // Starts out as the length error, so an oversized message fails without being parsed.
  Result<Bytes> payload = tl::unexpected(bad_length());
  if (message.size() <= noise_max_message) payload = read_tokens(message);
  if (!payload) {
    failure_ = payload.error();
    return payload;
  }
  ++message_index_;
  return payload;
}

Result<void> HandshakeState::write_tokens(std::span<const std::uint8_t> payload, Bytes& out) {
  for (Token token : xx_messages[message_index_]) {
    Result<void> r;
    switch (token) {
      case Token::e:
        // An ephemeral key is generated only if set_local_ephemeral has not supplied one.
        if (!ephemeral_set_) {
          auto pair = generate_keypair();
          if (!pair) return tl::unexpected(pair.error());
          ephemeral_ = *pair;
          ephemeral_set_ = true;
        }
        out.insert(out.end(), ephemeral_.public_key.begin(), ephemeral_.public_key.end());
        r = symmetric_.mix_hash(ephemeral_.public_key);
        break;
      case Token::s: r = symmetric_.encrypt_and_hash(static_.public_key, out); break;
      case Token::ee: r = mix_dh(ephemeral_.private_key, remote_ephemeral_); break;
      case Token::es: r = mix_es(); break;
      case Token::se: r = mix_se(); break;
    }
    if (!r) return r;
  }
  return symmetric_.encrypt_and_hash(payload, out);
}

Result<Bytes> HandshakeState::read_tokens(std::span<const std::uint8_t> message) {
  for (Token token : xx_messages[message_index_]) {
    Result<void> r;
    switch (token) {
      case Token::e:
        if (message.size() < dh_size) return tl::unexpected(bad_length());
        std::copy_n(message.begin(), dh_size, remote_ephemeral_.begin());
        message = message.subspan(dh_size);
        r = symmetric_.mix_hash(remote_ephemeral_);
        break;
      case Token::s: {
        // The static key is 32 bytes, plus a tag once the cipher has a key.
        std::size_t len = dh_size + (symmetric_.has_key() ? noise_tag_size : 0);
        if (message.size() < len) return tl::unexpected(bad_length());
        auto key = symmetric_.decrypt_and_hash(message.first(len));
        if (!key) return tl::unexpected(key.error());
        message = message.subspan(len);
        // remote_static_ is filled here, before the es or se token that dereferences it.
        remote_static_.emplace();
        std::copy(key->begin(), key->end(), remote_static_->begin());
        break;
      }
      case Token::ee: r = mix_dh(ephemeral_.private_key, remote_ephemeral_); break;
      case Token::es: r = mix_es(); break;
      case Token::se: r = mix_se(); break;
    }
    if (!r) return tl::unexpected(r.error());
  }
  // Whatever follows the tokens is the payload, possibly empty.
  return symmetric_.decrypt_and_hash(message);
}

Result<void> HandshakeState::mix_dh(const PrivateKey& local, const PublicKey& remote) {
  SecretArray<dh_size> shared;
  // libsodium refuses a low-order remote key, whose shared secret would be all zeros.
  if (crypto_scalarmult(shared.data(), local.data(), remote.data()) != 0) return fail("invalid public key");
  return symmetric_.mix_key(shared.bytes);
}

// es is DH(initiator's ephemeral, responder's static); se the other way round.
Result<void> HandshakeState::mix_es() {
  // Each side pairs its own private key with the other side's matching public key, so both arrive
  // at the same secret.
  return initiator_ ? mix_dh(ephemeral_.private_key, *remote_static_) : mix_dh(static_.private_key, remote_ephemeral_);
}

Result<void> HandshakeState::mix_se() {
  return initiator_ ? mix_dh(static_.private_key, remote_ephemeral_) : mix_dh(ephemeral_.private_key, *remote_static_);
}

Result<TransportKeys> HandshakeState::split() const {
  if (failure_) return tl::unexpected(*failure_);
  if (!is_finished()) return fail("handshake incomplete");
  CipherKey first;
  CipherKey second;
  if (auto r = symmetric_.split(first, second); !r) return tl::unexpected(r.error());
  // The responder gets the two keys in swapped order, so the same TransportKeys position holds
  // opposite keys on the two sides.
  if (initiator_) return TransportKeys{first, second};
  return TransportKeys{second, first};
}

}  // namespace quolla::crypto
