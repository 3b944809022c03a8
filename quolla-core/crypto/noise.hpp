#pragma once
// Noise_XX_25519_ChaChaPoly_BLAKE2s: the XX handshake that proves both static keys, and the
// transport cipher that carries a session afterwards. The transport keeps no nonce counters:
// whoever uses a key keeps its own, so a reader and a writer share the keys without a lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/result.hpp"

namespace quolla::crypto {

inline constexpr std::string_view noise_protocol_name = "Noise_XX_25519_ChaChaPoly_BLAKE2s";
// Mixed into every session handshake; a peer with another prologue fails the handshake.
inline constexpr std::string_view noise_prologue = "quolla/1";
// Largest handshake or transport message, tag included.
inline constexpr std::size_t noise_max_message = 65535;
// Authentication tag of every encrypted payload.
inline constexpr std::size_t noise_tag_size = 16;
// Reserved: no message is ever encrypted or decrypted with this nonce.
inline constexpr std::uint64_t noise_nonce_limit = UINT64_MAX;

using PublicKey = std::array<std::uint8_t, 32>;
using PrivateKey = SecretArray<32>;
using CipherKey = SecretArray<32>;

struct KeyPair {
  PrivateKey private_key;
  PublicKey public_key;
};

// A fresh X25519 key pair: 32 bytes from the system's random source and their public key.
// Fails with "keypair generation" when the random source fails.
Result<KeyPair> generate_keypair();
// The X25519 public key of a private key.
PublicKey public_key(const PrivateKey& private_key);

// The two keys of the handshake's Split, as this side uses them.
struct TransportKeys {
  CipherKey send;
  CipherKey receive;
};

// One transport message: ChaCha20-Poly1305 with empty associated data. nonce is the number of
// messages already encrypted with this key. Writes plaintext.size() + 16 bytes to the front of
// out and returns that count. out may be the plaintext's own buffer (in place) but must not
// otherwise overlap it. Nothing is allocated.
Result<std::size_t> encrypt(const CipherKey& key, std::uint64_t nonce, std::span<const std::uint8_t> plaintext,
                            std::span<std::uint8_t> out);
// The same for a plaintext in two parts, head then body: body is sealed from where it lies rather
// than first copied behind head. head may be out's front (in place); body must not overlap out.
Result<std::size_t> encrypt(const CipherKey& key, std::uint64_t nonce, std::span<const std::uint8_t> head,
                            std::span<const std::uint8_t> body, std::span<std::uint8_t> out);
// The reverse: writes ciphertext.size() - 16 bytes to out and returns that count. A ciphertext
// shorter than the tag or not authentic fails with "decryption failed".
Result<std::size_t> decrypt(const CipherKey& key, std::uint64_t nonce, std::span<const std::uint8_t> ciphertext,
                            std::span<std::uint8_t> out);

namespace detail {

// The cipher of the handshake: a key once one has been mixed in, and its nonce.
struct CipherState {
  CipherKey k;
  bool has_key = false;
  std::uint64_t n = 0;
};

// Chaining key, handshake hash and the handshake's cipher.
class SymmetricState {
 public:
  Result<void> initialize(std::string_view protocol_name);
  Result<void> mix_hash(std::span<const std::uint8_t> data);
  Result<void> mix_key(std::span<const std::uint8_t> input_key_material);
  // Appends the ciphertext (or, before any key, the plaintext) to out.
  Result<void> encrypt_and_hash(std::span<const std::uint8_t> plaintext, Bytes& out);
  Result<Bytes> decrypt_and_hash(std::span<const std::uint8_t> ciphertext);
  Result<void> split(CipherKey& first, CipherKey& second) const;
  bool has_key() const { return cipher_.has_key; }
  const Digest& hash() const { return h_; }

 private:
  CipherState cipher_;
  SecretArray<32> ck_;
  Digest h_{};
};

}  // namespace detail

// One side of the XX handshake: -> e; <- e, ee, s, es; -> s, se. The initiator writes messages
// 0 and 2, the responder message 1. With empty payloads the messages are 32, 96 and 64 bytes.
// Any failure ends the handshake: every later call fails with the same text.
class HandshakeState {
 public:
  HandshakeState(bool initiator, const PrivateKey& local_static, std::span<const std::uint8_t> prologue);

  // For tests only: the ephemeral key this side sends, instead of a fresh random one. Must be
  // set before this side writes its first message.
  void set_local_ephemeral(const PrivateKey& ephemeral);

  // The next message, carrying payload (encrypted once a key exists).
  Result<Bytes> write_message(std::span<const std::uint8_t> payload);
  // Reads the peer's next message and returns its payload. Fails with "bad message length"
  // on a short or overlong message and with "decryption failed" on one that is not authentic.
  Result<Bytes> read_message(std::span<const std::uint8_t> message);

  bool is_initiator() const { return initiator_; }
  // True once all three messages have passed.
  bool is_finished() const;
  // The peer's static key, once its message carrying it has been read.
  const std::optional<PublicKey>& remote_static() const { return remote_static_; }
  // The handshake hash h; after the last message it names this handshake on both sides.
  const Digest& handshake_hash() const { return symmetric_.hash(); }
  // The transport keys; fails with "handshake incomplete" before the handshake has finished.
  Result<TransportKeys> split() const;

 private:
  Result<void> check_turn(bool writing) const;
  Result<void> write_tokens(std::span<const std::uint8_t> payload, Bytes& out);
  Result<Bytes> read_tokens(std::span<const std::uint8_t> message);
  Result<void> mix_dh(const PrivateKey& local, const PublicKey& remote);
  Result<void> mix_es();
  Result<void> mix_se();

  bool initiator_;
  std::size_t message_index_ = 0;
  std::optional<Error> failure_;
  detail::SymmetricState symmetric_;
  KeyPair static_;
  KeyPair ephemeral_;
  bool ephemeral_set_ = false;
  PublicKey remote_ephemeral_{};
  std::optional<PublicKey> remote_static_;
};

}  // namespace quolla::crypto
