#pragma once
// Files and folders as the stored documents and the log need them: whole reads, owner-only writes
// flushed to the disk, owner-only files appended to, moves in one step, and folders only their
// user can reach.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// A file lines are appended to (the log): created accessible to the current user only, never
// opened through a link at the last component, and only when it is a file of the current user.
class AppendFile {
 public:
  static Result<AppendFile> open(const fs::path& path);
  AppendFile(AppendFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
  AppendFile& operator=(AppendFile&& other) noexcept;
  ~AppendFile();

  // Writes all of data at the end; a failure (a full disk) loses what was not written.
  void write(std::string_view data);

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // a file descriptor, or a Windows handle
};

// When the file (not where a link leads) was made, where the file system keeps that, else when it
// last changed, in nanoseconds since 1970; 0 when it cannot be read.
std::int64_t created_ns(const fs::path& path);

}  // namespace quolla::sys
