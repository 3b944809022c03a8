/*
 * Implements the folder handle on POSIX systems: every name is resolved by an *at call relative to
 * an open folder descriptor, with O_NOFOLLOW or unlinkat keeping the last component from being
 * followed as a link. Every descriptor is opened with O_CLOEXEC, so started programs do not
 * inherit it. Failures turn errno into a Result through last_os_error. The in-use marking is
 * flock: mark_in_use takes a shared lock and open_unused_subfolder an exclusive one, both without
 * waiting, so each fails while a handle holding the other stays open.
 */
#include "quolla-core/sys/dir_fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace quolla::sys {

namespace {

// Reads errno, so it must run right after the failing call, before anything else can set errno.
tl::unexpected<Error> last_error() { return tl::unexpected<Error>(last_os_error()); }

}  // namespace

Result<void> Fd::close() {
  if (fd_ < 0) return {};
  // The descriptor is gone whatever close says; EINTR must not be retried on Linux.
  if (::close(release()) != 0 && errno != EINTR) return last_error();
  return {};
}

Result<void> FileFd::write_all(std::span<const std::uint8_t> data) const {
  while (!data.empty()) {
    // A short write is not a failure: the loop goes on with the rest, e.g. 10 bytes, 4 written,
    // then the remaining 6.
    ssize_t n = ::write(fd_.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::size_t> FileFd::read_some(std::span<std::uint8_t> buffer) const {
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    // An interrupted read (EINTR) is retried; 0 passes through as the end of the file.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return last_error();
  }
}

Result<void> FileFd::set_modified(std::int64_t seconds) const {
  // The first entry is the access time, left as it is by UTIME_OMIT; the second is the
  // modification time with zero nanoseconds.
  timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  if (::futimens(fd_.get(), times) != 0) return last_error();
  return {};
}

Result<void> FileFd::sync() const {
  if (::fsync(fd_.get()) != 0) return last_error();
  return {};
}

Result<DirFd> open_folder(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  return DirFd(Fd(fd));
}

Result<DirFd> open_subfolder(const DirFd& dir, const std::string& name) {
  int fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  return DirFd(Fd(fd));
}

Result<std::optional<DirFd>> open_own_subfolder(const DirFd& dir, const std::string& name) {
  int fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link as the last name fails with ELOOP under O_NOFOLLOW, and a file with ENOTDIR; both
    // answer none. Any other error, such as a missing name, is a failure.
    if (errno == ELOOP || errno == ENOTDIR) return std::optional<DirFd>();
    return last_error();
  }
  // Wrapped before fstat, so the early returns below close the descriptor.
  DirFd out{Fd(fd)};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  // Compared with the real user id of the process.
  if (st.st_uid != ::getuid()) return std::optional<DirFd>();
  return std::optional<DirFd>(std::move(out));
}

// In use means a shared lock on the folder; the cleaner takes an exclusive one.
Result<void> mark_in_use(const DirFd& dir) {
  if (::flock(dir.get(), LOCK_SH | LOCK_NB) != 0) return last_error();
  // Removed between being opened and locked: a removed folder has no links left.
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) return last_error();
  if (st.st_nlink == 0) return tl::unexpected(os_error(ENOENT));
  return {};
}

Result<std::optional<DirFd>> open_unused_subfolder(const DirFd& dir, const std::string& name) {
  auto sub = open_subfolder(dir, name);
  if (!sub) return tl::unexpected(sub.error());
  // The lock stays held until the returned handle closes.
  if (::flock(sub->get(), LOCK_EX | LOCK_NB) == 0) return std::optional<DirFd>(std::move(*sub));
  // Another handle holds a lock on the folder: it is in use, so none.
  if (errno == EWOULDBLOCK) return std::optional<DirFd>();
  return last_error();
}

Result<std::vector<std::string>> list_names(const DirFd& dir) {
  // A handle of its own: reading a folder moves the handle's position.
  int fd = ::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  // On success the listing owns fd and closedir closes it; on failure it is closed here.
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    auto error = last_os_error();
    ::close(fd);
    return tl::unexpected(error);
  }
  std::vector<std::string> names;
  // readdir tells its end from a failure only by errno, which the work between calls may set.
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Kept before closedir, which may change errno; 0 means readdir reached the end.
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return tl::unexpected(os_error(error));
  return names;
}

Result<bool> make_subfolder(const DirFd& dir, const std::string& name) {
  // The mode is reduced by the process umask.
  if (::mkdirat(dir.get(), name.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return false;
  return last_error();
}

Result<std::optional<FileFd>> create_file(const DirFd& dir, const std::string& name) {
  int fd = ::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) return std::optional<FileFd>(FileFd(Fd(fd)));
  if (errno == EEXIST) return std::optional<FileFd>();
  return last_error();
}

Result<void> remove_file(const DirFd& dir, const std::string& name) {
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return last_error();
  return {};
}

Result<void> remove_folder(const DirFd& dir, const std::string& name) {
  // Fails as rmdir does on a folder that is not empty or on a link.
  if (::unlinkat(dir.get(), name.c_str(), AT_REMOVEDIR) != 0) return last_error();
  return {};
}

Result<void> move_no_replace(const DirFd& dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir.get(), from.c_str(), dir.get(), to.c_str(), RENAME_NOREPLACE) != 0) return last_error();
  return {};
}

Result<std::uint64_t> free_space(const DirFd& dir) {
  struct statvfs s {};
  if (::fstatvfs(dir.get(), &s) != 0) return last_error();
  // Blocks free to unprivileged users times the fragment size, e.g. 1000 blocks of 4096 bytes give
  // 4,096,000 bytes.
  return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

Error no_space_error() { return os_error(ENOSPC); }

Result<FileFd> open_for_reading(const std::filesystem::path& path) {
  // The descriptor stays non-blocking after the open too.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return last_error();
  return FileFd(Fd(fd));
}

}  // namespace quolla::sys
