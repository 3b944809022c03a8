/*
 * POSIX versions of the helpers in file.hpp, built directly on system calls so that modes,
 * ownership checks and flushes are explicit. A failing call becomes the system's error through
 * last_os_error, which is read before any later call can change errno. Descriptors are opened with
 * O_CLOEXEC and closed on every way out of a function. write_all is the shared loop for whole
 * writes, used by write_private_file and AppendFile::write. AppendFile keeps its descriptor in
 * handle_, with kClosed marking a moved-from object.
 */
#include "quolla-core/sys/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace quolla::sys {
namespace {

// write may take only part of the data, so each pass drops the bytes written and tries again, and
// a write interrupted by a signal (EINTR) is retried. For example, 40000 bytes might go as 32768
// and then 7232. Empty data writes nothing and succeeds.
Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_os_error());
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::optional<std::string>> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means a component of the path is not a folder, so there is no such file either; both
    // cases give an empty optional rather than an error.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
    return tl::unexpected(last_os_error());
  }
  // The text may be a secret (the identity): reserved at its size so that growing leaves no
  // copies behind, and the read buffer is wiped.
  std::string out;
  struct stat st {};
  // If fstat fails or reports size 0, nothing is reserved and the string grows as it is read.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size) + 1);
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The error is taken before close and explicit_bzero, which could change errno.
      auto e = last_os_error();
      ::close(fd);
      ::explicit_bzero(buf, sizeof buf);
      return tl::unexpected(e);
    }
    // read returns 0 at end of file. An empty file gives an empty string, which is not the same as
    // a missing one.
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  ::explicit_bzero(buf, sizeof buf);
  return std::optional<std::string>(std::move(out));
}

Result<void> write_private_file(const fs::path& path, std::string_view data) {
  // Mode 0600 applies only when the file is created, and O_TRUNC empties an existing one. The
  // fchmod below narrows an existing file before any data goes in.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(last_os_error());
  auto written = ::fchmod(fd, 0600) == 0 ? write_all(fd, data) : tl::unexpected(last_os_error());
  // Each later step runs only after success, and a close failure is reported only when nothing
  // failed before, so the first failure is the one returned.
  if (written && ::fsync(fd) != 0) written = tl::unexpected(last_os_error());
  if (::close(fd) != 0 && written) written = tl::unexpected(last_os_error());
  return written;
}

Result<void> replace_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return tl::unexpected(last_os_error());
  return {};
}

void flush_folder(const fs::path& folder) {
  // An empty folder, the parent of a bare file name, means the current directory.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

Result<PathKind> path_kind(const fs::path& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder and a broken link reports ENOENT,
  // which gives missing.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? PathKind::folder : PathKind::other;
  if (errno == ENOENT) return PathKind::missing;
  return tl::unexpected(last_os_error());
}

Result<void> make_private_folder(const fs::path& path) {
  // EEXIST counts as success even when the existing path is a file or has wider access.
  // secure_private_folder is the check for that.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return tl::unexpected(last_os_error());
  return {};
}

Result<void> secure_private_folder(const fs::path& path) {
  struct stat st;
  // lstat describes a link itself, so a link fails the folder test even when it leads to a folder.
  if (::lstat(path.c_str(), &st) != 0) return tl::unexpected(last_os_error());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return fail(fmt::format("{} is not a folder of this user", path.string()));
  // chmod runs only when group or other bits are set, and 0700 also resets the owner's bits.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return tl::unexpected(last_os_error());
  return {};
}

Result<AppendFile> AppendFile::open(const fs::path& path) {
  // O_NOFOLLOW makes open fail when the last component is a link, and O_APPEND puts every write at
  // the current end.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(last_os_error());
  struct stat st;
  // fstat checks the opened object rather than the path again, which rules out fifos, devices and
  // other users' files.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    return fail(path.string() + " is not a file of this user");
  }
  return AppendFile(fd);
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    // The self-move check keeps an object from closing its own descriptor. The old descriptor is
    // closed before the other's is taken.
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

void AppendFile::write(std::string_view data) { (void)write_all(static_cast<int>(handle_), data); }

std::int64_t created_ns(const fs::path& path) {
  struct statx sx;
  // AT_SYMLINK_NOFOLLOW describes a link itself. stx_mask tells whether the file system filled in
  // the birth time.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) return 0;
  auto t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  // For example, 1 s and 500 ns give 1'000'000'500.
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace quolla::sys
