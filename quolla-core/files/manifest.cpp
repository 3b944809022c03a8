/*
 * Turns the paths a user chose into the entries of an offer, each paired with the path it is read
 * from. build_manifest names each top-level path, skips links and anything that is neither a file
 * nor a folder, and walks folders depth first through walk_folder. Every entry goes through one
 * Builder, which enforces the count, size, name and depth limits as entries are added. The first
 * failing limit or I/O error ends the whole build.
 */
#include "quolla-core/files/manifest.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>

#include <fmt/format.h>

#include "quolla-core/log.hpp"
#include "quolla-core/sys/path_text.hpp"
#include "quolla-core/text.hpp"

namespace quolla::files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "quolla_core::files::manifest";

// Only folders and regular files are sent. A pipe, socket or device has no size to announce,
// and opening a pipe to read it would wait for a writer that may never come; such an entry is
// left out and said so, and the rest goes.
bool left_out(const fs::path& p, fs::file_status status) {
  if (fs::is_directory(status) || fs::is_regular_file(status)) return false;
  log::info(kLog, "not sending {}: not a regular file or folder", sys::path_utf8(p));
  return true;
}

// Floors to whole seconds, so 1.9 s gives 1. Times before 1970 become 0.
std::int64_t seconds_since_1970(fs::file_time_type t) {
  auto s = std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(t)).time_since_epoch().count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

std::string name_text(const fs::path& p) { return text::utf8_lossy(sys::path_utf8(p)); }

Error walk_error(const fs::path& p, const std::error_code& ec) {
  return Error{
      fmt::format("IO error for operation on {}: {} (os error {})", sys::path_utf8(p), ec.message(), ec.value())};
}

class Builder {
 public:
  // The count is checked before adding, so at most kMaxOfferEntries are kept. A single file of
  // exactly kMaxOfferBytes still passes. Depth counts '/' separators: "a/b/c" has 2, so a name
  // fails once it reaches 64 separators, that is 65 components.
  Result<void> add(protocol::OfferFile entry, fs::path source) {
    if (manifest_.files.size() == kMaxOfferEntries)
      return fail(fmt::format("too many items to send: the limit is {}", kMaxOfferEntries));
    total_ += entry.size;
    if (entry.size > kMaxOfferBytes || total_ > kMaxOfferBytes) return fail("too much to send: the limit is 1 TiB");
    name_bytes_ += entry.path.size();
    if (name_bytes_ > kMaxOfferNameBytes)
      return fail(fmt::format("the names of the items to send are too long: the limit is {} MiB in all",
                              kMaxOfferNameBytes >> 20));
    if (std::count(entry.path.begin(), entry.path.end(), '/') >= std::ptrdiff_t{kMaxOfferDepth})
      return fail(fmt::format("folders nest too deep to send: the limit is {} levels", kMaxOfferDepth));
    manifest_.files.push_back(std::move(entry));
    manifest_.sources.push_back(std::move(source));
    return {};
  }
  // Moves the manifest out. Call it once, after the last add.
  FileManifest take() { return std::move(manifest_); }
  bool empty() const { return manifest_.files.empty(); }

 private:
  FileManifest manifest_;
  std::uint64_t total_ = 0;
  std::size_t name_bytes_ = 0;
};

// The folder itself goes in first, with size 0. Names below it are built from top with '/'
// whatever the platform separator is.
Result<void> walk_folder(const fs::path& root, const std::string& top, std::int64_t modified, Builder& out) {
  if (auto r = out.add({top, 0, modified, true}, root); !r) return r;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return tl::unexpected(walk_error(root, ec));
  // A failed step is reported for the entry before it, which is usually the folder it entered.
  fs::path last = root;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& entry = *it;
    last = entry.path();
    const auto status = entry.symlink_status(ec);
    if (ec) return tl::unexpected(walk_error(entry.path(), ec));
    if (fs::is_symlink(status)) continue;  // a link is not entered either: the walk never follows one
    if (left_out(entry.path(), status)) continue;
    std::string name = top;
    for (const auto& part : entry.path().lexically_relative(root)) {
      name += '/';
      name += name_text(part);
    }
    const bool dir = fs::is_directory(status);
    const auto time = entry.last_write_time(ec);
    std::uint64_t size = 0;
    // Folders keep size 0. If last_write_time failed, file_size is not tried and the check below
    // reports that error.
    if (!ec && !dir) size = entry.file_size(ec);
    if (ec) return tl::unexpected(walk_error(entry.path(), ec));
    if (auto r = out.add({std::move(name), size, seconds_since_1970(time), dir}, entry.path()); !r) return r;
  }
  if (ec) return tl::unexpected(walk_error(last, ec));
  return {};
}

}  // namespace

Result<FileManifest> build_manifest(std::span<const fs::path> paths) {
  Builder out;
  std::set<std::string> used;
  for (const auto& path : paths) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec || status.type() == fs::file_type::not_found)
      return fail(fmt::format("can't read {}", sys::path_utf8(path)));
    // A path with a trailing separator, such as "photos/", has an empty filename, so its parent's
    // name "photos" is used. A root with no name becomes "Untitled".
    const auto last = path.filename().empty() ? path.parent_path().filename() : path.filename();
    std::string top = last.empty() || last == "/" ? "Untitled" : name_text(last);
    // A repeated name takes the first free suffix: "a", "a", "a" become "a", "a (2)", "a (3)".
    if (used.contains(top)) {
      for (std::uint32_t n = 2;; ++n)
        if (auto candidate = fmt::format("{} ({})", top, n); !used.contains(candidate)) {
          top = std::move(candidate);
          break;
        }
    }
    used.insert(top);
    // The name is reserved before skipping, so a skipped link still pushes a later path of the
    // same name to " (2)".
    if (fs::is_symlink(status) || left_out(path, status)) continue;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return fail(fmt::format("can't read {}", sys::path_utf8(path)));
    if (fs::is_directory(status)) {
      if (auto r = walk_folder(path, top, seconds_since_1970(time), out); !r) return tl::unexpected(r.error());
      continue;
    }
    const auto size = fs::file_size(path, ec);
    if (ec) return fail(fmt::format("can't read {}", sys::path_utf8(path)));
    if (auto r = out.add({top, size, seconds_since_1970(time), false}, path); !r) return tl::unexpected(r.error());
  }
  // Reached only when every path was skipped. A folder always adds an entry for itself.
  if (out.empty()) return fail("nothing to send");
  return out.take();
}

}  // namespace quolla::files
