#pragma once
// A folder handle and the file operations relative to it. None of them follows a symbolic link
// (on Windows, nor a junction) in the name it is given, so received files written only through these can never be led
// outside the receive folder by a link planted inside it. The plain file handle serves both the files written here and
// the files a transfer reads.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quolla-core/result.hpp"

namespace quolla::sys {

// The system's reference to an open file or folder: a descriptor, or on Windows a HANDLE.
#ifdef _WIN32
using NativeFd = void*;
inline const NativeFd kNoFd = nullptr;
#else
using NativeFd = int;
inline constexpr NativeFd kNoFd = -1;
#endif

// Owns one descriptor; dropping it closes it and ignores the outcome.
class Fd {
 public:
  Fd() = default;
  explicit Fd(NativeFd fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      (void)close();
      fd_ = o.release();
    }
    return *this;
  }
  ~Fd() { (void)close(); }
  NativeFd get() const { return fd_; }
  explicit operator bool() const { return fd_ != kNoFd; }
  NativeFd release() {
    NativeFd fd = fd_;
    fd_ = kNoFd;
    return fd;
  }
  // Closes now, reporting a failure (a write the system could not complete shows up here).
  Result<void> close();

 private:
  NativeFd fd_ = kNoFd;
};

class FileFd {
 public:
  FileFd() = default;
  explicit FileFd(Fd fd) : fd_(std::move(fd)) {}
  explicit operator bool() const { return bool(fd_); }

  // Writes all of data.
  Result<void> write_all(std::span<const std::uint8_t> data) const;
  // Up to buffer.size() bytes; 0 at the end of the file.
  Result<std::size_t> read_some(std::span<std::uint8_t> buffer) const;
  // Sets the last-write time to whole seconds since 1970.
  Result<void> set_modified(std::int64_t seconds) const;
  // Flushes the file's data and metadata to the disk.
  Result<void> sync() const;
  Result<void> close() { return fd_.close(); }

 private:
  Fd fd_;
};

class DirFd {
 public:
  DirFd() = default;
  explicit DirFd(Fd fd) : fd_(std::move(fd)) {}
  explicit operator bool() const { return bool(fd_); }
  NativeFd get() const { return fd_.get(); }

 private:
  Fd fd_;
};

// Opens a folder by its path; links in the path are followed (this is the user's own choice of
// folder, not a name from elsewhere).
Result<DirFd> open_folder(const std::filesystem::path& path);
// Opens the folder `name` inside dir; a link there is refused.
Result<DirFd> open_subfolder(const DirFd& dir, const std::string& name);
// As open_subfolder, but none when `name` is not a real folder of the current user (a link, a
// file, or another user's folder).
Result<std::optional<DirFd>> open_own_subfolder(const DirFd& dir, const std::string& name);
// Marks the folder as in use for as long as this handle stays open, so that open_unused_subfolder
// elsewhere (another run of the program) leaves it alone. Fails when another handle opened it
// with open_unused_subfolder, or when it has been removed meanwhile.
Result<void> mark_in_use(const DirFd& dir);
// As open_subfolder, but none while the folder is in use: marked by mark_in_use (on Windows, open
// through any handle that may read it). Until this handle closes, marking it in use fails.
Result<std::optional<DirFd>> open_unused_subfolder(const DirFd& dir, const std::string& name);
// The names of everything inside dir, in no particular order ("." and ".." aside).
Result<std::vector<std::string>> list_names(const DirFd& dir);
// Creates the folder `name` inside dir: true when made, false when the name is taken (by
// anything, a link included).
Result<bool> make_subfolder(const DirFd& dir, const std::string& name);
// Creates the file `name` inside dir for writing, exclusively: none when the name is taken (by
// anything, a dangling link included).
Result<std::optional<FileFd>> create_file(const DirFd& dir, const std::string& name);
// Removes the file or link `name` inside dir (a link itself, never what it points to).
Result<void> remove_file(const DirFd& dir, const std::string& name);
// Removes the empty folder `name` inside dir; a link there is refused.
Result<void> remove_folder(const DirFd& dir, const std::string& name);
// Moves `from` to `to` inside dir, failing rather than replacing anything at `to`.
Result<void> move_no_replace(const DirFd& dir, const std::string& from, const std::string& to);
// Bytes an unprivileged user may still write on the folder's file system.
Result<std::uint64_t> free_space(const DirFd& dir);
// The system's own error for a file system without the space asked for.
Error no_space_error();

// Opens a file by its path for reading. Opening never waits (a named pipe does not block it).
Result<FileFd> open_for_reading(const std::filesystem::path& path);

}  // namespace quolla::sys
