#include "quolla-core/files/temp_folder.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/files/manifest.hpp"
#include "quolla-core/files/offer.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/sys/path_text.hpp"

namespace quolla::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "quolla_core::files::temp_folder";

// The names the program gives copies: a transfer's local id in decimal.
bool is_copy_name(const std::string& name) {
  return !name.empty() && name.size() <= 20 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Opens the last component of path inside dir when it is a real folder of this user.
Result<sys::DirFd> open_own(const sys::DirFd& dir, const fs::path& path) {
  auto opened = sys::open_own_subfolder(dir, sys::path_utf8(path.filename()));
  if (!opened) return tl::unexpected(opened.error());
  if (!*opened) return fail(fmt::format("{} is not a folder of this user", sys::path_utf8(path)));
  return std::move(**opened);
}

// Everything inside dir, whose entries lie `depth` levels into the copy, down to the deepest level
// a transfer makes: a folder there goes only when empty, as nothing below it came from a transfer.
// The first failure, once everything else was tried.
Result<void> remove_contents(const sys::DirFd& dir, std::size_t depth) {
  auto names = sys::list_names(dir);
  if (!names) return tl::unexpected(names.error());
  Result<void> first;
  auto keep_first = [&](Result<void> done) {
    if (!done && first) first = std::move(done);
  };
  for (const auto& name : *names) {
    if (auto sub = sys::open_subfolder(dir, name)) {
      if (depth < kMaxOfferDepth) keep_first(remove_contents(*sub, depth + 1));
      keep_first(sys::remove_folder(dir, name));
    } else {
      keep_first(sys::remove_file(dir, name));
    }
  }
  return first;
}

// Opens the sub-folder `name`, marked in use while that handle is open.
Result<sys::DirFd> open_in_use(const sys::DirFd& folder, const std::string& name) {
  auto copy = sys::open_subfolder(folder, name);
  if (!copy) return tl::unexpected(copy.error());
  if (auto marked = sys::mark_in_use(*copy); !marked) return tl::unexpected(marked.error());
  return copy;
}

}  // namespace

Result<sys::DirFd> open_temp_folder(const fs::path& folder) {
  const fs::path parent = folder.parent_path();
  for (const auto& dir : {parent, folder})
    if (auto ok = config::prepare_private_dir(dir); !ok) return tl::unexpected(ok.error());
  // The folder these two are in is the user's or the system's choice (the cache folder, the
  // temporary folder): a link there is followed.
  auto base = sys::open_folder(parent.parent_path());
  if (!base) return tl::unexpected(base.error());
  auto above = open_own(*base, parent);
  if (!above) return tl::unexpected(above.error());
  return open_own(*above, folder);
}

Result<sys::DirFd> make_copy_folder(const sys::DirFd& folder, const std::string& name) {
  auto made = sys::make_subfolder(folder, name);
  if (!made) return tl::unexpected(made.error());
  if (!*made) return fail(fmt::format("the folder {} exists already", name));
  return open_in_use(folder, name);
}

void remove_copy(const sys::DirFd& folder, const fs::path& path, const sys::DirFd& copy, const std::string& name) {
  auto removed = remove_contents(copy, 1);
  // A failure inside says more than the copy's folder then not being empty.
  if (auto gone = sys::remove_folder(folder, name); removed && !gone) removed = std::move(gone);
  if (!removed)
    log::warn(kLog, "couldn't remove copied files in {}: {}", sys::path_utf8(path / sys::utf8_path(name)),
              removed.error().message);
}

std::map<std::string, sys::DirFd> clean_temp_folder(const sys::DirFd& folder, const fs::path& path,
                                                    const std::optional<std::set<std::string>>& named) {
  std::map<std::string, sys::DirFd> held;
  auto names = sys::list_names(folder);
  if (!names) return held;
  for (const auto& name : *names) {
    if (!is_copy_name(name)) continue;
    auto copy = sys::open_unused_subfolder(folder, name);
    if (!copy || !*copy) continue;
    if (named && !named->contains(name)) {
      remove_copy(folder, path, **copy, name);
      continue;
    }
    // No run holds it: this one takes it over. The look's handle goes first: it keeps out every
    // other (on Windows, readers too). Should another run's clean-up take it meanwhile, the mark fails.
    copy->reset();
    if (auto in_use = open_in_use(folder, name)) held.emplace(name, std::move(*in_use));
  }
  return held;
}

std::optional<std::uint64_t> copy_disk_bytes(const fs::path& copy) {
  auto manifest = build_manifest(std::span(&copy, 1));
  if (!manifest) return std::nullopt;
  return disk_bytes(manifest->files);
}

std::set<std::string> copies_holding(const fs::path& folder, const std::vector<fs::path>& files) {
  std::set<std::string> out;
  const auto real_folder = sys::real_path(folder);
  if (!real_folder) return out;
  for (const auto& file : files) {
    const auto real = sys::real_path(file);
    if (!real) continue;
    const fs::path inside = real->lexically_relative(*real_folder);
    if (inside.empty() || *inside.begin() == ".." || *inside.begin() == ".") continue;
    out.insert(sys::path_utf8(*inside.begin()));
  }
  return out;
}

}  // namespace quolla::files
