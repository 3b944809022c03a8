#include "quolla-core/files/offer.hpp"

#include <algorithm>
#include <set>

#include "quolla-core/files/manifest.hpp"
#include "quolla-core/files/safe_name.hpp"

namespace quolla::files {

OfferSummary offer_summary(std::span<const protocol::OfferFile> files) {
  OfferSummary out;
  std::vector<ShownFile> lines;
  for (const auto& f : files) {
    auto top = std::string_view(f.path).substr(0, f.path.find('/'));
    auto line = std::find_if(lines.begin(), lines.end(), [&](const ShownFile& l) { return l.name == top; });
    if (line == lines.end()) lines.push_back({std::string(top), f.size});
    else line->size += f.size;
    if (!f.is_dir) ++out.file_count;
  }
  if (lines.size() > 8) lines.resize(8);
  out.files = std::move(lines);
  return out;
}

OfferCheck check_offer_files(std::span<const protocol::OfferFile> files, std::uint64_t total) {
  if (files.size() > kMaxOfferEntries) return OfferCheck::invalid;
  std::uint64_t sum = 0;
  for (const auto& f : files) {
    if (f.is_dir && f.size != 0) return OfferCheck::invalid;
    if (f.size > kMaxOfferBytes - sum) return OfferCheck::invalid;
    sum += f.size;
  }
  if (sum != total) return OfferCheck::invalid;

  std::vector<std::filesystem::path> names;
  names.reserve(files.size());
  for (const auto& f : files) {
    auto name = safe_relative_name(f.path);
    if (!name) return OfferCheck::unsafe_names;
    names.push_back(std::move(*name));
  }
  // Two entries must never share a place, and no entry may lie below a file.
  std::set<std::filesystem::path> seen, file_names, folders_above;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& name = names[i];
    if (!seen.insert(name).second) return OfferCheck::invalid;
    if (!files[i].is_dir) {
      if (folders_above.contains(name)) return OfferCheck::invalid;
      file_names.insert(name);
    }
    for (auto up = name.parent_path(); !up.empty(); up = up.parent_path()) {
      if (file_names.contains(up)) return OfferCheck::invalid;
      if (!folders_above.insert(up).second) break;  // its own parents are in already
    }
  }
  return OfferCheck::ok;
}

}  // namespace quolla::files
