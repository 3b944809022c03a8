/*
 * Open checks every entry's names and the free space; make_folder and claim_file then claim an
 * entry's top-level name through top, which creates it once and keeps the outcome in tops_ for
 * later entries under that name, and descend makes the folders below it. parts_ and offered_tops_
 * hold one element per plan entry, by index.
 */
#include "quolla-core/files/placement.hpp"

#include "quolla-core/files/offer.hpp"
#include "quolla-core/files/safe_name.hpp"
#include "quolla-core/sys/path_text.hpp"

namespace quolla::files {

namespace fs = std::filesystem;

namespace {

// The components of target below folder, or none unless they are all plain names.
std::optional<std::vector<std::string>> parts_below(const fs::path& target, const fs::path& folder) {
  std::vector<std::string> parts;
  for (const auto& part : target.lexically_relative(folder)) {
    auto s = sys::path_utf8(part);
    // lexically_relative gives ".." for a target outside the folder and "." for the folder itself,
    // so both are refused.
    if (s.empty() || s == "." || s == ".." || s.find('/') != std::string::npos) return std::nullopt;
    parts.push_back(std::move(s));
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// Makes an empty file that holds a name; false when the name is taken.
Result<bool> hold_name(const sys::DirFd& dir, const std::string& name) {
  auto made = sys::create_file(dir, name);
  if (!made) return tl::unexpected(made.error());
  if (!*made) return false;
  // A holder that cannot be closed is removed rather than left taking the name.
  if (auto closed = (*made)->close(); !closed) {
    (void)sys::remove_file(dir, name);
    return tl::unexpected(closed.error());
  }
  return true;
}

}  // namespace

Result<Placement> Placement::open(const ReceivePlan& plan) {
  Placement out(plan, plan.root);
  std::uint64_t needed = 0;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const auto& file = plan.files[i];
    auto offered = safe_relative_name(file.path);
    if (!offered) return tl::unexpected(unsafe_path_error(file));
    out.offered_tops_.push_back(sys::path_utf8(*offered->begin()));
    auto& parts = out.parts_.emplace_back();
    // No target: empty parts, skipped later, its size not counted.
    if (i >= plan.targets.size() || !plan.targets[i]) continue;
    auto below = parts_below(*plan.targets[i], plan.folder);
    if (!below) return tl::unexpected(unsafe_path_error(file));
    parts = std::move(*below);
    needed += disk_bytes(file);
  }
  auto space = sys::free_space(*out.root_);
  // If the free space cannot be read, no space check is made.
  if (space && needed > *space) return tl::unexpected(sys::no_space_error());
  return out;
}

Result<Placement::Top*> Placement::top(std::size_t index, bool folder) {
  const auto& chosen = parts_[index].front();
  if (auto it = tops_.find(chosen); it != tops_.end()) {
    // Only folders are shared between entries; a file's place belongs to one entry.
    if (!folder || !it->second.folder) return tl::unexpected(unsafe_path_error(plan_->files[index]));
    return &it->second;
  }
  Top t;
  t.folder = folder;
  for (std::uint32_t n = 1;; ++n) {
    // The first try is the target's own name; later tries build variants from the offered name.
    const auto name = n == 1 ? chosen : name_variant(offered_tops_[index], n);
    auto made = folder ? sys::make_subfolder(*root_, name) : hold_name(*root_, name);
    if (!made) return tl::unexpected(made.error());
    if (*made) {
      t.name = name;
      t.ours = true;
      break;
    }
    // Taken since the targets were chosen, or by another transfer.
    if (plan_->conflict == ConflictPolicy::overwrite) {
      t.name = chosen;
      break;
    }
    // Skip stores a Top with no name, so every later entry under it skips too; any other policy
    // tries the next n.
    if (plan_->conflict == ConflictPolicy::skip) break;
  }
  return &tops_.emplace(chosen, std::move(t)).first->second;
}

Result<std::shared_ptr<const sys::DirFd>> Placement::descend(const Top& top, std::span<const std::string> folders) {
  auto dir = sys::open_subfolder(*root_, *top.name);
  for (const auto& name : folders) {
    if (!dir) break;
    // Only an error stops the walk; a folder is opened whether or not it was just made.
    if (auto made = sys::make_subfolder(*dir, name); !made) return tl::unexpected(made.error());
    dir = sys::open_subfolder(*dir, name);
  }
  if (!dir) return tl::unexpected(dir.error());
  return std::make_shared<const sys::DirFd>(std::move(*dir));
}

Result<std::optional<fs::path>> Placement::make_folder(std::size_t index) {
  const auto& parts = parts_[index];
  if (parts.empty()) return std::nullopt;
  auto t = top(index, true);
  if (!t) return tl::unexpected(t.error());
  if (!(*t)->name) return std::nullopt;
  if (auto dir = descend(**t, std::span(parts).subspan(1)); !dir) return tl::unexpected(dir.error());
  return plan_->folder / sys::utf8_path(*(*t)->name);
}

Result<std::optional<Spot>> Placement::claim_file(std::size_t index) {
  const auto& parts = parts_[index];
  if (parts.empty()) return std::nullopt;
  // Any file below a folder needs its top to be a folder.
  const bool nested = parts.size() > 1;
  auto t = top(index, nested);
  if (!t) return tl::unexpected(t.error());
  const Top& place = **t;
  if (!place.name) return std::nullopt;
  Spot spot;
  spot.top = plan_->folder / sys::utf8_path(*place.name);
  // Not ours: the name existed and overwrite kept it, so the file may replace what is there.
  spot.replace = !place.ours;
  if (!nested) {
    spot.dir = root_;
    spot.name = *place.name;
    // Only a top-level file has the empty holder that hold_name made.
    spot.reserved = place.ours;
    return spot;
  }
  // For parts {a, b, c.txt} it descends through b and the file is named c.txt.
  auto dir = descend(place, std::span(parts).subspan(1, parts.size() - 2));
  if (!dir) return tl::unexpected(dir.error());
  spot.dir = std::move(*dir);
  spot.name = parts.back();
  return spot;
}

}  // namespace quolla::files
