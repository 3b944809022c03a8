#pragma once
// The computers this one has paired with, stored in peers.json and keyed by device id.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quolla-core/device.hpp"
#include "quolla-core/result.hpp"

namespace quolla {

struct TrustedPeer {
  std::string id;
  std::string name;
  Os os = Os::windows;
  std::string public_key;                   // standard Base64 of the 32-byte static key
  std::optional<std::string> last_address;  // "a.b.c.d:port" or "[v6]:port"
  bool enabled = true;
  std::uint64_t paired_at = 0;  // ms since 1970
  std::optional<std::string> version;
  std::vector<Screen> screens;
  // When it was last heard from (its Hello, a beacon, the end of a session), ms since 1970.
  std::optional<std::uint64_t> last_seen;
  bool operator==(const TrustedPeer&) const = default;
};

struct TrustStore {
  std::map<std::string, TrustedPeer> peers;  // by device id, in byte order
  bool operator==(const TrustStore&) const = default;
};

// Never fails; records whose id, key and map key disagree are dropped silently.
TrustStore load_trust_store(const std::filesystem::path& path);
Result<TrustStore> read_trust_store_json(std::string_view text);
// The document's text; screens no geometry could use are left out.
std::string trust_store_json(const TrustStore& store);
Result<void> save_trust_store(const TrustStore& store, const std::filesystem::path& path);

// Whether the store holds a record for exactly this static key (enabled or not).
bool find_trusted_peer(const TrustStore& store, std::span<const std::uint8_t> key);
TrustedPeer new_trusted_peer(std::span<const std::uint8_t> key, std::string name, Os os);

}  // namespace quolla
