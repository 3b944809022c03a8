#pragma once
// This computer's lasting identity: a Curve25519 key pair in identity.json, and the two short
// names derived from a public key (device id and fingerprint).
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "quolla-core/crypto/noise.hpp"
#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/result.hpp"

namespace quolla {

// The Curve25519 static key pair of this computer's Noise sessions.
using StoredIdentity = crypto::KeyPair;

// Reads identity.json; a missing file gets a new key pair, saved. Any other failure leaves the
// file as it is: "identity file is corrupt", "identity file has wrong key sizes", the Base64
// decoder's error, or the read error.
Result<StoredIdentity> load_identity(const std::filesystem::path& path);
// The document's text, and the key pair read from it (with load_identity's errors). Both wipe
// every copy of the private key they make on the way.
std::string identity_json(const StoredIdentity& identity);
Result<StoredIdentity> read_identity_json(std::string_view text);
// Writes the pair owner-only through the atomic store.
Result<void> save_identity(const StoredIdentity& identity, const std::filesystem::path& path);
// A fresh key pair from the system's random source.
Result<StoredIdentity> generate_keypair();

// 16 lowercase hex digits: SHA-256("quolla-device-id" || key), first 8 bytes.
std::string device_id(std::span<const std::uint8_t> key);
std::string identity_device_id(const StoredIdentity& identity);
// "XXXX-XXXX-XXXX-XXXX": SHA-256(key), first 8 bytes, uppercase.
std::string fingerprint(std::span<const std::uint8_t> key);

}  // namespace quolla
