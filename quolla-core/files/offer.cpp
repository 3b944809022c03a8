#include "quolla-core/files/offer.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "quolla-core/files/manifest.hpp"
#include "quolla-core/files/safe_name.hpp"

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
  bool too_deep = false;
  for (const auto& f : files) {
    std::size_t depth = 0;
    auto name = clean_relative_name(f.path, kJoint, &depth);
    if (!name) {
      out.check = OfferCheck::unsafe_names;
      return out;
    }
    too_deep = too_deep || depth > kMaxOfferDepth;
    names.push_back(std::move(*name));
  }
  if (too_deep) return out;
  // Two entries must never share a place, and no entry may lie below a file. In sorted order an
  // entry is followed by everything below it, so both show between neighbours: a sort, not a
  // set of every folder above every name, whose size grows with the square of the depth.
  std::vector<std::uint32_t> order(files.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return names[a] < names[b]; });
  for (std::size_t k = 1; k < order.size(); ++k) {
    const std::string_view before = names[order[k - 1]], name = names[order[k]];
    if (name == before) return out;
    if (!files[order[k - 1]].is_dir && name.size() > before.size() && name.starts_with(before) &&
        name[before.size()] == kJoint)
      return out;
  }
  out.check = OfferCheck::ok;
  out.summary = summary_of(files, [&](std::size_t i) {
    const std::string_view name = names[i];
    return name.substr(0, name.find(kJoint));
  });
  return out;
}

}  // namespace quolla::files
