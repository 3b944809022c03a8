/*
 * Builds the program's folder and file paths from an environment variable and the system's
 * standard folders, picks this computer's name, reads the wall clock, and creates owner-only
 * folders. The path helpers create nothing. create_private_dirs walks up to the first existing
 * folder and makes each missing level private on the way back down, and prepare_private_dir adds
 * the ownership check afterwards.
 */
#include "quolla-core/config/data_dir.hpp"

#include <chrono>

#include <fmt/format.h>

#include "quolla-core/sys/file.hpp"
#include "quolla-core/sys/path_text.hpp"
#include "quolla-core/sys/system.hpp"
#include "quolla-core/text.hpp"

namespace quolla::config {

fs::path resolve_data_dir() {
  if (auto home = sys::env("QUOLLA_HOME")) return sys::utf8_path(*home);
  if (auto roaming = sys::roaming_app_data_dir()) return join_path(*roaming, "Quolla");
  return fs::path(".quolla");
}

fs::path join_path(const fs::path& base, std::string_view name) {
  if (base.empty()) return sys::utf8_path(name);
  return base / sys::utf8_path(name);
}

fs::path settings_path(const fs::path& d) { return join_path(d, "settings.json"); }
fs::path identity_path(const fs::path& d) { return join_path(d, "identity.json"); }
fs::path peers_path(const fs::path& d) { return join_path(d, "peers.json"); }
fs::path layout_path(const fs::path& d) { return join_path(d, "layout.json"); }
fs::path logs_dir(const fs::path& d) { return join_path(d, "logs"); }

fs::path clipboard_temp_dir() {
  // On disk: copied files may be large, and the session's runtime folder is held in memory. A
  // fixed name in the shared temporary folder would let other users read or plant files.
  if (auto cache = sys::program_cache_dir()) return join_path(*cache, "Quolla Clipboard");
  // The user tag in the folder name gives each user a separate folder under the shared temporary
  // folder.
  return join_path(join_path(sys::temp_dir(), "quolla-" + sys::user_tag()), "Quolla Clipboard");
}

fs::path default_save_dir() {
  if (auto downloads = sys::downloads_dir()) return join_path(*downloads, "Quolla");
  if (auto profile = sys::profile_dir()) return join_path(*profile, "Quolla");
  return join_path(sys::temp_dir(), "Quolla");
}

std::string default_device_name() {
  auto name = sys::host_name();
  if (!name || !text::is_valid_utf8(*name)) name = sys::physical_host_name();
  if (!name || !text::is_valid_utf8(*name)) name = "LocalHost";
  // By now name holds valid UTF-8. A blank one gets a second try with the physical name, then "My
  // Computer".
  if (!text::trim(*name).empty()) return *name;
  auto physical = sys::physical_host_name();
  if (physical && text::is_valid_utf8(*physical)) return *physical;
  return "My Computer";
}

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which is clamped to 0 rather than wrapped to a
  // huge unsigned value.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Result<void> create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  auto failed = [&] { return fail("creating " + sys::path_utf8(dir)); };
  auto kind = sys::path_kind(dir);
  // An existing file or other non-folder, or a path whose kind cannot be read, fails rather than
  // being replaced.
  if (!kind || *kind == sys::PathKind::other) return failed();
  if (*kind == sys::PathKind::folder) return {};
  // A root is its own parent, which ends the recursion.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (!create_private_dirs(dir.parent_path())) return failed();
  }
  if (!sys::make_private_folder(dir)) return failed();
  return {};
}

Result<void> prepare_private_dir(const fs::path& dir) {
  // Creation comes first so the check always sees a folder; an existing folder skips creation but
  // is still checked.
  if (auto r = create_private_dirs(dir); !r) return r;
  return sys::secure_private_folder(dir);
}

}  // namespace quolla::config
