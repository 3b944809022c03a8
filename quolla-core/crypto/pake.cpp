#include "quolla-core/crypto/pake.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <sodium.h>

#include "quolla-core/crypto/hkdf.hpp"

namespace quolla::pairing {
namespace {

constexpr std::string_view identity_prefix = "quolla-pair-v1:";
constexpr std::string_view password_info = "SPAKE2 pw";
constexpr std::string_view confirm_label = "quolla-confirm-v1";
constexpr std::uint8_t side_symmetric = 0x53;  // "S"

Error exchange_failed(std::string_view reason) { return Error{fmt::format("pairing exchange failed: {}", reason)}; }

// The password scalar: 48 bytes of HKDF output read as a big-endian integer, reduced mod l.
// The reduction takes a 64-byte little-endian integer, hence the reversal into the low bytes.
Result<void> password_scalar(std::span<const std::uint8_t> password, crypto::SecretArray<32>& w) {
  crypto::SecretArray<48> okm;
  if (auto r = crypto::hkdf(crypto::Hash::sha256, {}, password, crypto::as_bytes(password_info), okm.bytes); !r)
    return r;
  crypto::SecretArray<64> wide;
  std::reverse_copy(okm.bytes.begin(), okm.bytes.end(), wide.bytes.begin());
  crypto_core_ed25519_scalar_reduce(w.data(), wide.data());
  return {};
}

}  // namespace

std::optional<std::string> code_from_draw(std::uint32_t draw) {
  // Of the 2^32 draws, the product's low half decides which are kept: below 4096 * 10^6 every
  // code has exactly 4096 draws, so the kept ones give every code equally often.
  std::uint64_t m = std::uint64_t{draw} * 1'000'000;
  if (static_cast<std::uint32_t>(m) > 0xF423FFFFu) return std::nullopt;
  return fmt::format("{:06}", m >> 32);
}

Result<std::string> random_code() {
  for (;;) {
    std::array<std::uint8_t, 4> raw{};
    if (auto r = crypto::random_bytes(raw); !r) return tl::unexpected(r.error());
    std::uint32_t draw = 0;
    std::memcpy(&draw, raw.data(), raw.size());
    if (auto code = code_from_draw(draw)) return *code;
  }
}

std::optional<std::string> normalize_code(std::string_view text) {
  // In UTF-8 the bytes of "0" to "9" never occur inside another character's encoding, so a
  // byte-wise scan keeps exactly the ASCII digits and drops every other character whole.
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (digits.size() == 6) return std::nullopt;
      digits.push_back(c);
    }
  }
  if (digits.size() != 6) return std::nullopt;
  return digits;
}

PakeState::~PakeState() { crypto::wipe(password_); }

Result<PakeStart> pake_start(std::span<const std::uint8_t> password, HandshakeHash handshake_hash) {
  crypto::ensure_sodium();
  PakeState st;
  st.password_.assign(password.begin(), password.end());
  auto id = std::copy(identity_prefix.begin(), identity_prefix.end(), st.identity_.begin());
  std::copy(handshake_hash.begin(), handshake_hash.end(), id);

  if (auto r = password_scalar(password, st.w_); !r) return tl::unexpected(r.error());
  crypto::SecretArray<32> w_s;
  // Only a password whose scalar is 0 mod l gives the identity here; no six-digit code does.
  if (crypto_scalarmult_ed25519_noclamp(w_s.data(), st.w_.data(), symmetric_element.data()) != 0)
    return fail("pairing exchange failed: the password gives no usable scalar");

  // x is drawn again in the (negligible) cases where x·B or X would be the identity.
  crypto::SecretArray<64> wide;
  crypto::SecretArray<32> x_b;
  do {
    if (auto r = crypto::random_bytes(wide.bytes); !r) return tl::unexpected(r.error());
    crypto_core_ed25519_scalar_reduce(st.x_.data(), wide.data());
  } while (crypto_scalarmult_ed25519_base_noclamp(x_b.data(), st.x_.data()) != 0 ||
           crypto_core_ed25519_add(st.own_element_.data(), x_b.data(), w_s.data()) != 0 ||
           crypto_core_ed25519_is_valid_point(st.own_element_.data()) != 1);

  PakeMessage message{};
  message[0] = side_symmetric;
  std::copy(st.own_element_.begin(), st.own_element_.end(), message.begin() + 1);
  return PakeStart{std::move(st), message};
}

Result<SharedKey> pake_finish(PakeState state, std::span<const std::uint8_t> peer_message) {
  crypto::ensure_sodium();
  if (peer_message.size() != 33) return tl::unexpected(exchange_failed("WrongLength"));
  if (peer_message[0] != side_symmetric) return tl::unexpected(exchange_failed("BadSide"));
  auto peer_element = peer_message.subspan<1, 32>();
  // Only canonical encodings of prime-order points other than the identity are accepted.
  if (crypto_core_ed25519_is_valid_point(peer_element.data()) != 1)
    return tl::unexpected(exchange_failed("CorruptMessage"));

  // K = x·(Y − w·S); the multiplication refuses the identity, which a peer could otherwise
  // force by sending w·S.
  crypto::SecretArray<32> w_s, unblinded, k;
  if (crypto_scalarmult_ed25519_noclamp(w_s.data(), state.w_.data(), symmetric_element.data()) != 0 ||
      crypto_core_ed25519_sub(unblinded.data(), peer_element.data(), w_s.data()) != 0 ||
      crypto_scalarmult_ed25519_noclamp(k.data(), state.x_.data(), unblinded.data()) != 0)
    return tl::unexpected(exchange_failed("CorruptMessage"));

  // The two elements in byte order, so that both sides hash the same transcript.
  std::span<const std::uint8_t> first = state.own_element_, second = peer_element;
  if (std::lexicographical_compare(second.begin(), second.end(), first.begin(), first.end())) std::swap(first, second);
  auto password_digest = crypto::sha256({state.password_});
  auto identity_digest = crypto::sha256({state.identity_});
  auto digest = crypto::sha256({password_digest, identity_digest, first, second, k.bytes});
  SharedKey key;
  key.bytes = digest;
  crypto::wipe(digest);
  crypto::wipe(password_digest);
  return key;
}

Tag confirm_tag(const SharedKey& key, HandshakeHash handshake_hash, std::uint8_t role) {
  return crypto::sha256({crypto::as_bytes(confirm_label), {&role, 1}, key.bytes, handshake_hash});
}

bool tag_matches(std::span<const std::uint8_t> received, const Tag& expected) {
  return crypto::equal_ct(received, expected);
}

}  // namespace quolla::pairing
