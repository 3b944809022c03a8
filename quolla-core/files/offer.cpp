#include "quolla-core/files/offer.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "quolla-core/files/manifest.hpp"
#include "quolla-core/files/safe_name.hpp"
#include "quolla-core/sys/path_text.hpp"

namespace quolla::files {

namespace {

// Between the components of a cleaned name, which hold no control character: the lowest byte,
// so that sorted names put everything below a name right after it.
constexpr char kJoint = '\0';

OfferSummary summary_of(std::span<const protocol::OfferFile> files, auto top_of) {
  OfferSummary out;
  std::vector<ShownFile> lines;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    if (!f.is_dir) ++out.file_count;
    const std::string_view top = top_of(i);
    auto line = std::find_if(lines.begin(), lines.end(), [&](const ShownFile& l) { return l.name == top; });
    if (line != lines.end()) line->size += f.size;
    else if (lines.size() < 8) lines.push_back({std::string(top), f.size});  // later ones are not shown
  }
  out.files = std::move(lines);
  return out;
}

// Whether the folders two entries share once cleaned were offered under one name: two folders
// whose names the cleaning makes one would otherwise be merged. The first levels the cleaned
// names a and b have in common are compared as offered.
bool same_folders_as_offered(std::string_view offered_a, std::string_view a, std::string_view offered_b,
                             std::string_view b) {
  std::size_t start_a = 0, start_b = 0;
  for (std::size_t at = 0;;) {
    const auto end_a = std::min(a.find(kJoint, at), a.size()), end_b = std::min(b.find(kJoint, at), b.size());
    if (end_a != end_b || a.substr(at, end_a - at) != b.substr(at, end_b - at)) return true;
    if (next_piece(offered_a, start_a) != next_piece(offered_b, start_b)) return false;
    if (end_a == a.size() || end_b == b.size()) return true;
    at = end_a + 1;
  }
}

}  // namespace

OfferSummary offer_summary(std::span<const protocol::OfferFile> files) {
  return summary_of(files, [&](std::size_t i) {
    const std::string_view path = files[i].path;
    return path.substr(0, path.find('/'));
  });
}

std::uint64_t offer_weight(std::span<const protocol::OfferFile> files) {
  return std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const auto& f) { return sum + sizeof(f) + f.path.size(); });
}

std::uint64_t disk_bytes(const protocol::OfferFile& entry) {
  const std::uint64_t blocks = entry.size / kDiskBlock + (entry.size % kDiskBlock != 0);
  return std::max<std::uint64_t>(blocks, 1) * kDiskBlock;
}

std::uint64_t disk_bytes(std::span<const protocol::OfferFile> files) {
  return std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                         [](std::uint64_t sum, const auto& f) { return sum + disk_bytes(f); });
}

bool offer_in_bounds(std::span<const protocol::OfferFile> files, std::uint64_t total) {
  if (files.size() > kMaxOfferEntries) return false;
  std::uint64_t sum = 0;
  std::size_t name_bytes = 0;
  for (const auto& f : files) {
    if (f.is_dir && f.size != 0) return false;
    if (f.size > kMaxOfferBytes - sum) return false;
    sum += f.size;
    if (f.path.size() > kMaxOfferNameBytes - name_bytes) return false;
    name_bytes += f.path.size();
  }
  return sum == total;
}

OfferReading read_offer(std::span<const protocol::OfferFile> files, std::uint64_t total) {
  OfferReading out;
  out.check = OfferCheck::invalid;
  if (!offer_in_bounds(files, total)) return out;

  std::vector<std::string> names;
  names.reserve(files.size());
  // The names as this system compares them, where that is not as they are (Windows ignores case).
  std::vector<std::string> folded;
  bool too_deep = false;
  for (const auto& f : files) {
    std::size_t depth = 0;
    auto name = clean_relative_name(f.path, kJoint, &depth);
    if (!name) {
      out.check = OfferCheck::unsafe_names;
      return out;
    }
    too_deep = too_deep || depth > kMaxOfferDepth;
    if (auto key = sys::case_folded(*name)) folded.push_back(std::move(*key));
    names.push_back(std::move(*name));
  }
  if (too_deep) return out;
  const std::vector<std::string>& keys = folded.empty() ? names : folded;
  // Two entries must never share a place, no entry may lie below a file, and two folders offered
  // under different names must not become one (cut to the same length, or meeting in case): in
  // sorted order an entry is followed by everything below it, and the names that share a folder
  // stand together, so all three show between neighbours. A sort, not a set of every folder above
  // every name, whose size grows with the square of the depth.
  std::vector<std::uint32_t> order(files.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return keys[a] < keys[b]; });
  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::string_view before = keys[order[k - 1]], name = keys[order[k]];
    if (name == before) return out;
    if (!files[order[k - 1]].is_dir && name.size() > before.size() && name.starts_with(before) &&
        name[before.size()] == kJoint)
      return out;
    if (!same_folders_as_offered(files[order[k - 1]].path, before, files[order[k]].path, name)) return out;
  }
  out.check = OfferCheck::ok;
  out.summary = summary_of(files, [&](std::size_t i) {
    const std::string_view name = names[i];
    return name.substr(0, name.find(kJoint));
  });
  return out;
}

}  // namespace quolla::files
