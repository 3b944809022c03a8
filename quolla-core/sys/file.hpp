#pragma once
// Files and folders as the stored documents need them: whole reads, owner-only writes flushed to
// the disk, moves in one step, and folders only their user can reach.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quolla-core/result.hpp"

namespace quolla::sys {

namespace fs = std::filesystem;

// The whole file; none when it does not exist. Any other failure is the system's error.
Result<std::optional<std::string>> read_file(const fs::path& path);

// Creates or empties the file, accessible to the current user only (an older file's wider
// access is narrowed before anything is written), writes data and flushes it to the disk.
Result<void> write_private_file(const fs::path& path, std::string_view data);

// Moves a file over another in one step.
Result<void> replace_file(const fs::path& from, const fs::path& to);

// Flushes a folder's entries to the disk, so that a move within it survives a power cut. A
// failure changes nothing on disk and is ignored.
void flush_folder(const fs::path& folder);

enum class PathKind { missing, folder, other };

// What the path names, links followed.
Result<PathKind> path_kind(const fs::path& path);

// Makes one folder, accessible to the current user only; an existing one is left as it is.
Result<void> make_private_folder(const fs::path& path);

// Checks that the path itself (not where a link leads) is a folder of the current user, and
// narrows its access to that user.
Result<void> secure_private_folder(const fs::path& path);

}  // namespace quolla::sys
