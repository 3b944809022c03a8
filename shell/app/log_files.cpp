#include "shell/app/log_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/sys/system.hpp"

namespace quolla::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

std::int64_t utc_day(Clock::time_point t) {
  return std::chrono::floor<std::chrono::days>(t.time_since_epoch()).count();
}

// Appends, creating owner-only; never follows a link at the last component.
Result<int> open_append(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(last_os_error());
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    return fail(path.string() + " is not a file of this user");
  }
  return fd;
}

void write_all(int fd, std::string_view line) {
  while (!line.empty()) {
    auto n = ::write(fd, line.data(), line.size());
    if (n <= 0) return;  // a full disk loses the line; logging must not stop the program
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

class FdLog : public LogFile {
 public:
  explicit FdLog(int fd) : fd_(fd) {}
  ~FdLog() override {
    if (fd_ >= 0) ::close(fd_);
  }
  void write(std::string_view line, Clock::time_point) override { write_all(fd_, line); }

 protected:
  int fd_;
};

class DailyLog final : public FdLog {
 public:
  DailyLog(fs::path folder, int fd, std::int64_t day) : FdLog(fd), folder_(std::move(folder)), day_(day) {}
  void write(std::string_view line, Clock::time_point time) override {
    if (utc_day(time) > day_) {
      std::error_code ec;
      fs::create_directories(folder_, ec);
      prune_log_files(folder_);
      if (auto fd = open_append(folder_ / daily_log_name(time))) {
        ::close(fd_);
        fd_ = *fd;
        day_ = utc_day(time);
      }
    }
    write_all(fd_, line);
  }

 private:
  fs::path folder_;
  std::int64_t day_;
};

// Birth time where the file system keeps one, else the last change.
std::int64_t created_ns(const fs::path& p) {
  struct statx sx;
  if (::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) return 0;
  auto t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace

std::string daily_log_name(Clock::time_point time) {
  std::time_t t = Clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("quolla.{:04}-{:02}-{:02}.log", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

void prune_log_files(const fs::path& folder) {
  std::vector<std::pair<std::int64_t, fs::path>> logs;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto name = it->path().filename().string();
    if (!name.starts_with("quolla") || !name.ends_with("log") || !it->is_regular_file(ec)) continue;
    logs.emplace_back(created_ns(it->path()), it->path());
  }
  if (logs.size() < 7) return;
  std::sort(logs.begin(), logs.end());
  for (std::size_t i = 0; i + 6 < logs.size(); ++i) fs::remove(logs[i].second, ec);
}

Result<std::unique_ptr<LogFile>> open_daily_log(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  prune_log_files(folder);
  auto now = Clock::now();
  auto fd = open_append(folder / daily_log_name(now));
  if (!fd) return tl::unexpected(fd.error());
  return std::make_unique<DailyLog>(folder, *fd, utc_day(now));
}

fs::path fallback_log_folder() {
  if (auto state = sys::env("XDG_STATE_HOME"); state && fs::path(*state).is_absolute())
    return fs::path(*state) / "quolla";
  if (auto home = sys::profile_dir()) return *home / ".local" / "state" / "quolla";
  return sys::temp_dir() / ("quolla-" + sys::user_tag());
}

Result<std::unique_ptr<LogFile>> open_fallback_log() {
  auto folder = fallback_log_folder();
  if (auto ok = config::prepare_private_dir(folder); !ok) return tl::unexpected(ok.error());
  auto fd = open_append(folder / "quolla.log");
  if (!fd) return tl::unexpected(fd.error());
  return std::make_unique<FdLog>(*fd);
}

}  // namespace quolla::app
