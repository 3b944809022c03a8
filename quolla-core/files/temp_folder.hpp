#pragma once
// The folder that files copied on other computers are received in (the clipboard folder): one
// numbered sub-folder per copy. Everything in it is reached through folder handles that never
// follow a link, and only those numbered sub-folders are ever removed.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quolla-core/result.hpp"
#include "quolla-core/sys/dir_fd.hpp"

namespace quolla::files {

// Makes the folder and the one above it where missing, private to this user, and opens it from
// the folder two levels up: both must be real folders (not links) of this user, else the error is
// "{path} is not a folder of this user".
Result<sys::DirFd> open_temp_folder(const std::filesystem::path& folder);

// Makes the sub-folder `name` for one copy and opens it, marked in use while that handle is open.
Result<sys::DirFd> make_copy_folder(const sys::DirFd& folder, const std::string& name);

// Removes the copy `name` of the folder at `path` (open as folder), itself open as `copy`:
// everything in it down to the deepest level a transfer makes (links themselves, never what they
// point to), then the sub-folder itself. What cannot be removed stays, with a warning that names
// the copy.
void remove_copy(const sys::DirFd& folder, const std::filesystem::path& path, const sys::DirFd& copy,
                 const std::string& name);

// Removes the copies that earlier runs left in the folder at `path` (open as folder): the
// numbered sub-folders that no running program holds in use, except those in `named` (the
// clipboard still names them; none when the clipboard could not be read, which spares them all),
// which stay and are returned by name, each held in use as make_copy_folder holds a copy. Nothing
// else in the folder is touched; what cannot be read or removed stays.
std::map<std::string, sys::DirFd> clean_temp_folder(const sys::DirFd& folder, const std::filesystem::path& path,
                                                    const std::optional<std::set<std::string>>& named);

// What a copy takes on the disk, as disk_bytes counts it, walked by path; none when it cannot be
// walked whole.
std::optional<std::uint64_t> copy_disk_bytes(const std::filesystem::path& copy);

// The sub-folders of folder, by name, that some of files lie in. Real paths are compared, so that
// another spelling of a path (a link on the way, "." or "..", on Windows another case or a short
// name) counts.
std::set<std::string> copies_holding(const std::filesystem::path& folder,
                                     const std::vector<std::filesystem::path>& files);

}  // namespace quolla::files
