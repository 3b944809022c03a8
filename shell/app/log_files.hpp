#pragma once
// Where log lines end up: one file per UTC day in the log folder, at most seven kept, or, when
// that folder cannot be used, one never-rotated file in a folder private to the user.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "quolla-core/result.hpp"

namespace quolla::app {

class LogFile {
 public:
  virtual ~LogFile() = default;
  // Writes one finished line; time says which day it belongs to.
  virtual void write(std::string_view line, std::chrono::system_clock::time_point time) = 0;
};

// "quolla.YYYY-MM-DD.log" for the UTC day of time.
std::string daily_log_name(std::chrono::system_clock::time_point time);
// Deletes the oldest (by creation time) regular files named "quolla*log" until six remain, when
// there are seven or more; other files are never touched, and one that cannot go is skipped.
void prune_log_files(const std::filesystem::path& folder);
// Opens today's file in folder (creating the folder again when it went away); a new day opens
// its own file, pruning first.
Result<std::unique_ptr<LogFile>> open_daily_log(const std::filesystem::path& folder);
// The fallback file "quolla.log": in $XDG_STATE_HOME/quolla (else ~/.local/state/quolla), else in
// a per-user private folder under the temporary folder; the folder is owner-only and checked, and
// the file is opened owner-only without following a link.
Result<std::unique_ptr<LogFile>> open_fallback_log();
// The folder open_fallback_log writes to.
std::filesystem::path fallback_log_folder();

}  // namespace quolla::app
