#pragma once
// Reading an offer: whether it may be accepted at all, and the few lines the page shows of it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quolla-core/net/protocol.hpp"

namespace quolla::files {

struct ShownFile {
  std::string name;
  std::uint64_t size = 0;
  bool operator==(const ShownFile&) const = default;
};

struct OfferSummary {
  std::vector<ShownFile> files;  // the first 8 top-level names, each with the size of all under it
  std::uint64_t file_count = 0;  // entries that are not folders
};

OfferSummary offer_summary(std::span<const protocol::OfferFile> files);

enum class OfferCheck {
  ok,
  invalid,       // too many entries, bytes, name bytes or levels, a wrong total, a folder with a
                 // size, or two entries that land on one place once their names are cleaned
  unsafe_names,  // a name that safe_relative_name refuses
};

struct OfferReading {
  OfferCheck check = OfferCheck::ok;
  OfferSummary summary;  // of the names as they will be saved; empty unless the check is ok
};

// Whether an offer keeps within the entries, bytes and name bytes any offer may hold, with a
// total that matches and folders without a size: a quick look, before its names are read.
bool offer_in_bounds(std::span<const protocol::OfferFile> files, std::uint64_t total);

// Everything about an offer that can be judged before a byte of it is written, in time linear in
// the size of its names (and a sort of them): long enough for a blocking thread.
OfferReading read_offer(std::span<const protocol::OfferFile> files, std::uint64_t total);

// What an offer's entries hold in memory, near enough: their records and their names.
std::uint64_t offer_weight(std::span<const protocol::OfferFile> files);

// The block the usual file systems (ext4, NTFS, APFS) allocate in.
inline constexpr std::uint64_t kDiskBlock = 4096;
// What an entry takes on the disk, near enough: a file its bytes in whole blocks, and a folder or
// an empty file one block (a folder's listing, a file's record), so that empty entries count too.
std::uint64_t disk_bytes(const protocol::OfferFile& entry);
// The same for all the entries; within an offer's bounds it cannot overflow.
std::uint64_t disk_bytes(std::span<const protocol::OfferFile> files);

}  // namespace quolla::files
