/*
 * Decides where each offered entry lands in the receive folder. target_paths groups entries by
 * their first path component and picks one place per top-level name by the conflict policy. It
 * then appends the rest of each entry's path under that place. first_free tries the name itself,
 * then " (n)" variants from 2 upward, against both the disk and the places already chosen in the
 * same call.
 */
#include "quolla-core/files/targets.hpp"

#include <map>
#include <set>

#include <fmt/format.h>

#include "quolla-core/files/safe_name.hpp"
#include "quolla-core/sys/path_text.hpp"

namespace quolla::files {

namespace fs = std::filesystem;

namespace {

bool taken_on_disk(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling link still counts as taken. Any error
  // sets ec and makes the name count as free.
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// The first of path and its variants that is neither on disk nor in `chosen`.
fs::path first_free(const fs::path& path, const std::set<fs::path>& chosen) {
  auto free = [&](const fs::path& p) { return !chosen.contains(p) && !taken_on_disk(p); };
  if (free(path)) return path;
  const auto name = sys::path_utf8(path.filename());
  // The counter has no upper bound and starts at 2: when "a.txt" is taken, the first candidate is
  // "a (2).txt".
  for (std::uint32_t n = 2;; ++n) {
    auto candidate = path.parent_path() / sys::utf8_path(name_variant(name, n));
    if (free(candidate)) return candidate;
  }
}

}  // namespace

std::string name_variant(std::string_view name, std::uint32_t n) {
  auto dot = name.rfind('.');
  // A dot at index 0 is not taken as an extension start, so ".env" becomes ".env (2)", and
  // "Photos" becomes "Photos (2)".
  if (dot == 0 || dot == std::string_view::npos) return fmt::format("{} ({})", name, n);
  return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

fs::path unique_name(const fs::path& path) { return first_free(path, {}); }

std::string partial_name(std::string_view name, std::uint32_t n) {
  // Only n == 1 omits the counter, giving the plain name followed by the suffix.
  if (n == 1) return std::string(name) + std::string(kPartialSuffix);
  return fmt::format("{} ({}){}", name, n, kPartialSuffix);
}

fs::path partial_path(const fs::path& target) {
  return target.parent_path() / sys::utf8_path(partial_name(sys::path_utf8(target.filename())));
}

Result<TargetList> target_paths(std::span<const protocol::OfferFile> files, const fs::path& folder,
                                ConflictPolicy policy) {
  std::map<std::string, std::optional<fs::path>> decisions;
  // Names chosen in this call count as taken: a top-level "a" renamed to "a (2)" must not share
  // it with an offered "a (2)".
  std::set<fs::path> chosen;
  TargetList out;
  out.reserve(files.size());
  for (const auto& file : files) {
    auto rel = safe_relative_name(file.path);
    // One unsafe name fails the whole call; no partial list is returned.
    if (!rel) return tl::unexpected(unsafe_path_error(file));
    auto it = rel->begin();
    const auto top = sys::path_utf8(*it);
    auto decision = decisions.find(top);
    // The first entry under a top-level name decides for every later one, and a skip is stored as
    // an empty place so later entries are skipped too.
    if (decision == decisions.end()) {
      const auto base = folder / *it;
      std::optional<fs::path> place;
      switch (policy) {
        case ConflictPolicy::rename: place = first_free(base, chosen); break;
        case ConflictPolicy::overwrite: place = base; break;
        case ConflictPolicy::skip:
          // Skip looks only at the disk, not at `chosen`.
          if (!taken_on_disk(base)) place = base;
          break;
      }
      if (place) chosen.insert(*place);
      decision = decisions.emplace(top, std::move(place)).first;
    }
    if (!decision->second) {
      out.emplace_back();
      continue;
    }
    fs::path target = *decision->second;
    // The remaining components go below the chosen place: "Photos/2024/x.jpg" with Photos renamed
    // gives folder/"Photos (2)"/2024/x.jpg.
    for (++it; it != rel->end(); ++it) target /= *it;
    out.emplace_back(std::move(target));
  }
  return out;
}

}  // namespace quolla::files
