/*
 * Chooses and writes the log files. open_daily_log prunes the folder and opens the file named for
 * the current UTC day, returning a DailyLog. On the first write of a later day, a DailyLog creates
 * the folder again, prunes again and switches to that day's file. open_fallback_log instead
 * returns a plain FileLog on one fixed file, in a folder that config::prepare_private_dir has
 * prepared. Day changes are judged from the time passed with each line, not from the clock.
 */
#include "shell/app/log_files.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/sys/file.hpp"
#include "quolla-core/sys/path_text.hpp"
#include "quolla-core/sys/system.hpp"

namespace quolla::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Whole days since the epoch, so 1970-01-02T05:00Z gives 1; a later day is found by comparing
// these numbers.
std::int64_t utc_day(Clock::time_point t) {
  return std::chrono::floor<std::chrono::days>(t.time_since_epoch()).count();
}

class FileLog : public LogFile {
 public:
  explicit FileLog(sys::AppendFile file) : file_(std::move(file)) {}
  void write(std::string_view line, Clock::time_point) override { file_.write(line); }

 protected:
  sys::AppendFile file_;
};

class DailyLog final : public FileLog {
 public:
  DailyLog(fs::path folder, sys::AppendFile file, std::int64_t day)
      : FileLog(std::move(file)), folder_(std::move(folder)), day_(day) {}
  void write(std::string_view line, Clock::time_point time) override {
    // Only a strictly later day switches files, so a line stamped before the current day, as after
    // a clock set back, still goes to the open file. When the new file cannot be opened, day_ is
    // left as it was and the old file takes the line, so the next write tries again.
    if (utc_day(time) > day_) {
      std::error_code ec;
      fs::create_directories(folder_, ec);
      prune_log_files(folder_);
      if (auto file = sys::AppendFile::open(folder_ / daily_log_name(time))) {
        file_ = std::move(*file);
        day_ = utc_day(time);
      }
    }
    file_.write(line);
  }

 private:
  fs::path folder_;
  std::int64_t day_;
};

}  // namespace

std::string daily_log_name(Clock::time_point time) {
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(time)};
  return fmt::format("quolla.{:04}-{:02}-{:02}.log", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

void prune_log_files(const fs::path& folder) {
  std::vector<std::pair<std::int64_t, fs::path>> logs;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto name = sys::path_utf8(it->path().filename());
    // The name test is loose: any regular file whose name starts with "quolla" and ends with "log"
    // counts, quolla.log included.
    if (!name.starts_with("quolla") || !name.ends_with("log") || !it->is_regular_file(ec)) continue;
    logs.emplace_back(sys::created_ns(it->path()), it->path());
  }
  // Six or fewer files are left alone, so the sort and the removal only run from seven files up.
  if (logs.size() < 7) return;
  std::sort(logs.begin(), logs.end());
  // The files are sorted oldest first by creation time, then by path; with n files, indices 0 to
  // n-7 go, leaving six. For example, with 9 files i runs 0, 1 and 2. A remove that fails only
  // sets ec and the loop goes on.
  for (std::size_t i = 0; i + 6 < logs.size(); ++i) fs::remove(logs[i].second, ec);
}

Result<std::unique_ptr<LogFile>> open_daily_log(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  prune_log_files(folder);
  auto now = Clock::now();
  auto file = sys::AppendFile::open(folder / daily_log_name(now));
  if (!file) return tl::unexpected(file.error());
  return std::make_unique<DailyLog>(folder, std::move(*file), utc_day(now));
}

// A relative XDG_STATE_HOME is ignored and falls through to the profile folder, and then to a
// temporary folder that carries the user tag.
fs::path fallback_log_folder() {
  if (auto state = sys::env("XDG_STATE_HOME"); state && fs::path(*state).is_absolute())
    return fs::path(*state) / "quolla";
  if (auto home = sys::profile_dir()) return *home / ".local" / "state" / "quolla";
  return sys::temp_dir() / ("quolla-" + sys::user_tag());
}

Result<std::unique_ptr<LogFile>> open_fallback_log() {
  auto folder = fallback_log_folder();
  if (auto ok = config::prepare_private_dir(folder); !ok) return tl::unexpected(ok.error());
  auto file = sys::AppendFile::open(folder / "quolla.log");
  if (!file) return tl::unexpected(file.error());
  return std::make_unique<FileLog>(std::move(*file));
}

}  // namespace quolla::app
