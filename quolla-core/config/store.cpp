#include "quolla-core/config/store.hpp"

#include <mutex>
#include <set>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/sys/file.hpp"
#include "quolla-core/sys/path_text.hpp"

namespace quolla::config {
namespace {

constexpr std::string_view kTarget = "quolla_core::config";

// Documents that existed but could not be read this run. Saving over them would destroy what
// the user may still recover, so they are left alone until the next start.
struct Held {
  std::mutex mutex;
  std::set<std::string> paths;
};
Held& held() {
  static Held h;
  return h;
}
std::string key_of(const fs::path& p) {
  std::error_code ec;
  auto abs = fs::absolute(p, ec);
  return sys::path_utf8((ec ? p : abs).lexically_normal());
}

fs::path with_extension(const fs::path& document, const char* ext) {
  fs::path p = document;
  if (p.extension() == ".json") return p.replace_extension(ext);
  return p += ext;
}

}  // namespace

fs::path temp_path(const fs::path& document) { return with_extension(document, ".json.tmp"); }
fs::path backup_path(const fs::path& document) { return with_extension(document, ".json.bak"); }

std::optional<std::string> read_document(const fs::path& path) {
  auto r = sys::read_file(path);
  if (r) return std::move(*r);
  log::warn(kTarget, "{} could not be read ({}); it will not be overwritten until the next start", sys::path_utf8(path),
            r.error().message);
  auto& h = held();
  std::lock_guard lock(h.mutex);
  h.paths.insert(key_of(path));
  return std::nullopt;
}

void set_aside(const fs::path& path, std::string_view error) {
  log::warn(kTarget, "{} is unreadable ({}); keeping a backup and starting fresh", sys::path_utf8(path), error);
  std::error_code ec;
  fs::rename(path, backup_path(path), ec);  // a failure leaves the document for the next load
}

void remove_stale_temps(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = sys::path_utf8(it->path().filename());
    if (name.size() > 9 && name.ends_with(".json.tmp") && !it->is_directory(ec)) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

Result<void> save_json(const fs::path& path, std::string_view text) {
  {
    auto& h = held();
    std::lock_guard lock(h.mutex);
    if (h.paths.contains(key_of(path)))
      return fail("not replacing " + sys::path_utf8(path) + ": it could not be read at start");
  }
  fs::path parent = path.parent_path();
  if (auto r = create_private_dirs(parent); !r) return r;

  fs::path tmp = temp_path(path);
  auto written = sys::write_private_file(tmp, text);
  if (written) written = sys::replace_file(tmp, path);
  if (!written) {
    std::error_code ec;
    fs::remove(tmp, ec);  // never leave a copy (possibly of a secret) behind
    return written;
  }
  sys::flush_folder(parent);  // makes the move itself durable
  return {};
}

}  // namespace quolla::config
