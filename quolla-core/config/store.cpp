#include "quolla-core/config/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/log.hpp"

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
  return (ec ? p : abs).lexically_normal().string();
}

fs::path with_extension(const fs::path& document, const char* ext) {
  fs::path p = document;
  if (p.extension() == ".json") return p.replace_extension(ext);
  return p += ext;
}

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

fs::path temp_path(const fs::path& document) { return with_extension(document, ".json.tmp"); }
fs::path backup_path(const fs::path& document) { return with_extension(document, ".json.bak"); }

Result<std::optional<std::string>> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
    return tl::unexpected(last_os_error());
  }
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto e = last_os_error();
      ::close(fd);
      return tl::unexpected(e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

std::optional<std::string> read_document(const fs::path& path) {
  auto r = read_file(path);
  if (r) return std::move(*r);
  log::warn(kTarget, "{} could not be read ({}); it will not be overwritten until the next start",
            path.string(), r.error().message);
  auto& h = held();
  std::lock_guard lock(h.mutex);
  h.paths.insert(key_of(path));
  return std::nullopt;
}

void set_aside(const fs::path& path, std::string_view error) {
  log::warn(kTarget, "{} is unreadable ({}); keeping a backup and starting fresh", path.string(), error);
  std::error_code ec;
  fs::rename(path, backup_path(path), ec);  // a failure leaves the document for the next load
}

Result<void> save_json(const fs::path& path, std::string_view text) {
  {
    auto& h = held();
    std::lock_guard lock(h.mutex);
    if (h.paths.contains(key_of(path)))
      return fail("not replacing " + path.string() + ": it could not be read at start");
  }
  fs::path parent = path.parent_path();
  if (auto r = create_private_dirs(parent); !r) return r;

  fs::path tmp = temp_path(path);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(last_os_error());
  // An older temporary file may have been made with wider access; narrow it before writing.
  auto written = ::fchmod(fd, 0600) == 0 ? write_all(fd, text) : tl::unexpected(last_os_error());
  if (written && ::fsync(fd) != 0) written = tl::unexpected(last_os_error());
  if (::close(fd) != 0 && written) written = tl::unexpected(last_os_error());
  if (written && ::rename(tmp.c_str(), path.c_str()) != 0) written = tl::unexpected(last_os_error());
  if (!written) {
    ::unlink(tmp.c_str());  // never leave a copy (possibly of a secret) behind
    return written;
  }
  int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // makes the move itself durable; a failure here changes nothing on disk
    ::close(dir);
  }
  return {};
}

}  // namespace quolla::config
