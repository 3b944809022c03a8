/*
 * Stores this computer's key pair as a JSON document of two Base64 strings and derives short
 * identifiers from a public key. Saving builds the text by hand and loading reads it through the
 * record reader. Both wipe the strings, parse tree and decoded buffer that held private-key text
 * before they return. device_id and fingerprint hash a key and hex-encode the first eight bytes of
 * the SHA-256 digest.
 */
#include "quolla-core/config/identity.hpp"

#include <fmt/format.h>

#include "quolla-core/config/store.hpp"
#include "quolla-core/json/record.hpp"
#include "quolla-core/sys/file.hpp"
#include "quolla-core/sys/path_text.hpp"

namespace quolla {
namespace {

// The document as text, before the keys are decoded.
struct IdentityText {
  // Wiped by the destructor, so every return from read_identity_json clears it.
  std::string private_key;
  std::string public_key;
  ~IdentityText() { crypto::wipe(private_key); }
};

}  // namespace

namespace json {
template <> struct Record<IdentityText> {
  static constexpr RecordShape shape{"struct StoredIdentity", true};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("private", r.private_key);
    v("public", r.public_key);
  }
};
}  // namespace json

namespace {

std::string hex(std::span<const std::uint8_t> bytes, bool upper) {
  std::string out;
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (auto b : bytes) {
    // High nibble first, e.g. byte 0x3A gives "3a" or "3A".
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

}  // namespace

std::string device_id(std::span<const std::uint8_t> key) {
  // The prefix keeps the device id different from the fingerprint, which hashes the key alone.
  auto digest = crypto::sha256({crypto::as_bytes("quolla-device-id"), key});
  return hex(std::span(digest).first(8), false);
}

std::string identity_device_id(const StoredIdentity& identity) { return device_id(identity.public_key); }

std::string fingerprint(std::span<const std::uint8_t> key) {
  auto digest = crypto::sha256({key});
  std::string h = hex(std::span(digest).first(8), true);
  // For example, digits "0123456789ABCDEF" become "0123-4567-89AB-CDEF".
  return fmt::format("{}-{}-{}-{}", h.substr(0, 4), h.substr(4, 4), h.substr(8, 4), h.substr(12, 4));
}

Result<StoredIdentity> generate_keypair() { return crypto::generate_keypair(); }

std::string identity_json(const StoredIdentity& identity) {
  // Written by hand so that no copy of the private key is left in a JSON library's buffers.
  std::string priv = crypto::base64_encode(identity.private_key.bytes);
  std::string text;
  // 128 bytes holds the fixed text and two Base64-encoded 32-byte keys, so the string should not
  // reallocate and leave an unwiped copy of the key in freed memory.
  text.reserve(128);
  text += "{\n  \"private\": \"";
  text += priv;
  text += "\",\n  \"public\": \"";
  text += crypto::base64_encode(identity.public_key);
  text += "\"\n}";
  crypto::wipe(priv);
  return text;
}

Result<void> save_identity(const StoredIdentity& identity, const std::filesystem::path& path) {
  std::string text = identity_json(identity);
  auto r = config::save_json(path, text);
  crypto::wipe(text);
  return r;
}

namespace {

// The parse tree holds the key's text too.
void wipe_node(json::Node& node) {
  crypto::wipe(node.text);
  for (auto& item : node.items) wipe_node(item);
  for (auto& member : node.members) wipe_node(member.value);
}

}  // namespace

Result<StoredIdentity> read_identity_json(std::string_view raw) {
  auto root = json::parse(raw);
  if (!root) return fail("identity file is corrupt");
  IdentityText text;
  auto read = json::read(json::Source::text(raw), *root, text);
  // Wiped before the read result is checked, so a failed read also leaves no key text in the tree.
  wipe_node(*root);
  if (!read) return fail("identity file is corrupt");
  auto priv = crypto::base64_decode(text.private_key);
  if (!priv) return tl::unexpected(priv.error());
  auto pub = crypto::base64_decode(text.public_key);
  // A failed public decode is only reported after the private buffer is wiped below.
  bool sizes_ok = pub && priv->size() == 32 && pub->size() == 32;
  StoredIdentity id;
  if (sizes_ok) {
    std::copy(priv->begin(), priv->end(), id.private_key.bytes.begin());
    std::copy(pub->begin(), pub->end(), id.public_key.begin());
  }
  crypto::wipe(*priv);
  if (!pub) return tl::unexpected(pub.error());
  if (!sizes_ok) return fail("identity file has wrong key sizes");
  return id;
}

Result<StoredIdentity> load_identity(const std::filesystem::path& path) {
  auto file = sys::read_file(path);
  if (!file) return fail(fmt::format("couldn't read {}: {}", sys::path_utf8(path), file.error().message));
  // A read that succeeds without a value is the missing-file case; only then is a new pair
  // generated and saved.
  if (!*file) {
    auto fresh = generate_keypair();
    if (!fresh) return fresh;
    if (auto saved = save_identity(*fresh, path); !saved) return tl::unexpected(saved.error());
    return fresh;
  }
  std::string& raw = **file;
  auto id = read_identity_json(raw);
  crypto::wipe(raw);
  return id;
}

}  // namespace quolla
