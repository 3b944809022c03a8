#pragma once
// Where the program keeps its state: the data directory, its documents, the receive and
// clipboard folders, this computer's default name and the wall clock.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "quolla-core/result.hpp"

namespace quolla::config {

namespace fs = std::filesystem;

// QUOLLA_HOME when set (even empty), else the roaming application data folder + "Quolla",
// else ".quolla". Creates and checks nothing.
fs::path resolve_data_dir();

// Appends one component; an empty base gives the bare name.
fs::path join_path(const fs::path& base, std::string_view name);
fs::path settings_path(const fs::path& data_dir);
fs::path identity_path(const fs::path& data_dir);
fs::path peers_path(const fs::path& data_dir);
fs::path layout_path(const fs::path& data_dir);
fs::path logs_dir(const fs::path& data_dir);

// The per-user private folder on disk for files that arrive through the clipboard: in the
// program's cache folder, else in a per-user folder of the temporary folder.
fs::path clipboard_temp_dir();
// Downloads + "Quolla", else profile + "Quolla", else the temporary folder + "Quolla".
fs::path default_save_dir();
// This computer's name: the host name unless blank, with its fallbacks.
std::string default_device_name();
// Milliseconds since 1970 (0 before 1970).
std::uint64_t now_ms();

// Creates dir and its missing parents, the new ones accessible to the current user only.
// Fails with "creating " + dir.
Result<void> create_private_dirs(const fs::path& dir);
// Creates dir (owner-only) if needed and checks that it belongs to this user and that no one
// else can reach it, so that another user cannot read or plant files there.
Result<void> prepare_private_dir(const fs::path& dir);

}  // namespace quolla::config
