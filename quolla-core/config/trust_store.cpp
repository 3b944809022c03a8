#include "quolla-core/config/trust_store.hpp"

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/store.hpp"
#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/device_json.hpp"
#include "quolla-core/text.hpp"

namespace quolla::json {

template <> struct Record<TrustedPeer> {
  static constexpr RecordShape shape{"struct TrustedPeer"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("id", r.id);
    v("name", r.name);
    v("os", r.os);
    v("publicKey", r.public_key);
    v("lastAddress", r.last_address);
    v("enabled", r.enabled);
    v("pairedAt", r.paired_at);
    v("version", r.version);
    v("screens", r.screens);
    v("lastSeen", r.last_seen);
  }
};

template <> struct Record<TrustStore> {
  static constexpr RecordShape shape{"struct TrustStore"};
  template <class R, class V> static void fields(R& r, V&& v) { v("peers", r.peers); }
};

}  // namespace quolla::json

namespace quolla {
namespace {

crypto::Bytes decoded_key(const TrustedPeer& peer) {
  auto bytes = crypto::base64_decode(peer.public_key);
  return bytes ? std::move(*bytes) : crypto::Bytes{};
}

// The texts came from the peer, and are read as one line like everything a peer sends: a file
// written before that rule, or edited by hand, may hold line breaks and escape sequences.
void read_as_one_line(TrustedPeer& peer) {
  peer.name = text::one_line(peer.name);
  if (peer.version) peer.version = text::one_line(*peer.version);
  for (auto& screen : peer.screens) {
    screen.id = text::one_line(screen.id);
    screen.name = text::one_line(screen.name);
  }
}

}  // namespace

Result<TrustStore> read_trust_store_json(std::string_view text) {
  auto store = json::read_text<TrustStore>(text);
  if (!store) return store;
  // A record is kept only when its key, its id and its map key name the same device.
  std::erase_if(store->peers, [](const auto& entry) {
    const auto& [key, peer] = entry;
    return peer.id != key || device_id(decoded_key(peer)) != key;
  });
  for (auto& [id, peer] : store->peers) read_as_one_line(peer);
  return store;
}

TrustStore load_trust_store(const std::filesystem::path& path) {
  return config::load_json<TrustStore>(path, read_trust_store_json);
}

std::string trust_store_json(const TrustStore& store) {
  // Screens that no geometry could use (a peer may send non-finite numbers, which JSON writes
  // as null, making the whole document unreadable) are never stored.
  TrustStore stored = store;
  for (auto& [id, peer] : stored.peers)
    std::erase_if(peer.screens, [](const Screen& s) { return !is_usable_screen(s); });
  return json::pretty(json::write(stored));
}

Result<void> save_trust_store(const TrustStore& store, const std::filesystem::path& path) {
  return config::save_json(path, trust_store_json(store));
}

bool find_trusted_peer(const TrustStore& store, std::span<const std::uint8_t> key) {
  auto it = store.peers.find(device_id(key));
  if (it == store.peers.end()) return false;
  auto stored = crypto::base64_decode(it->second.public_key);
  return stored && stored->size() == key.size() && std::equal(key.begin(), key.end(), stored->begin());
}

TrustedPeer new_trusted_peer(std::span<const std::uint8_t> key, std::string name, Os os) {
  TrustedPeer p;
  p.id = device_id(key);
  p.name = std::move(name);
  p.os = os;
  p.public_key = crypto::base64_encode(key);
  p.paired_at = config::now_ms();
  return p;
}

}  // namespace quolla
