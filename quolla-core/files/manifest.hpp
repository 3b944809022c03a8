#pragma once
// What an offer announces: the chosen files and folders as offered entries, each with the path it
// was read from. Built by walking the file system, so callers run it on a blocking thread.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "quolla-core/net/offer_limit.hpp"
#include "quolla-core/net/protocol.hpp"
#include "quolla-core/result.hpp"

namespace quolla::files {

// The most a receiver accepts in one offer; a walk stops as soon as it passes any of them.
inline constexpr std::size_t kMaxOfferEntries = protocol::kMaxOfferEntries;
inline constexpr std::uint64_t kMaxOfferBytes = std::uint64_t{1} << 40;
// The bytes of all entries' names together, and the components of one name: a peer's offer is
// held in memory and its names are cleaned and compared before anything is written.
inline constexpr std::size_t kMaxOfferNameBytes = protocol::kMaxOfferNameBytes;
inline constexpr std::size_t kMaxOfferDepth = 64;

struct FileManifest {
  std::vector<protocol::OfferFile> files;
  std::vector<std::filesystem::path> sources;  // where each entry of files was read from
};

// The entries of the given paths in their order: a file as one entry, a folder as itself and
// everything below it, depth first; links are left out. Top-level names are made distinct with
// " (n)". Fails with "can't read {path}", the walker's "IO error for operation on {path}: {error}",
// "nothing to send", or when a limit is passed.
Result<FileManifest> build_manifest(std::span<const std::filesystem::path> paths);

}  // namespace quolla::files
