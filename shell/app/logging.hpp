#pragma once
// The program's logging pipeline: the replaceable filter (built from the level setting), the
// daily files behind the non-blocking writer, and standard error.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "quolla-core/result.hpp"
#include "shell/app/log_writer.hpp"

namespace quolla::app {

inline constexpr std::string_view kAppTarget = "quolla_app";
inline constexpr std::string_view kCommandsTarget = "quolla_app::commands";

// A filter in the logging facility's directive syntax.
struct LogFilter {
  std::string directives;
  bool operator==(const LogFilter&) const = default;
};

// "warn,quolla=<level>,quolla_core=<level>"; a level other than the five lower-case names
// counts as "info".
LogFilter build_log_filter(std::string_view level);

// The installed pipeline: the file writer behind its queue. Going away, it writes out what is
// queued and leaves standard error as the only output.
struct LogPipeline {
  std::shared_ptr<LogWriter> writer;
  ~LogPipeline();
};

// Replaces the installed pipeline's filter; a weak reference that does nothing once the
// pipeline is gone.
class LogFilterReload {
 public:
  LogFilterReload() = default;
  explicit LogFilterReload(std::weak_ptr<LogPipeline> pipeline) : pipeline_(std::move(pipeline)) {}
  // False when the pipeline no longer exists.
  bool replace(const LogFilter& filter) const;

 private:
  std::weak_ptr<LogPipeline> pipeline_;
};

// Keeps the log writer's thread alive; the last reference writes out the queue and ends it.
using LogGuard = std::shared_ptr<LogPipeline>;

struct Logging {
  LogFilterReload filter;
  LogGuard guard;
};

// Sets up the daily files in logs_dir (else the fallback file), the writer thread, the filter
// and both outputs, and installs them as the process's pipeline. Fails when no file can be
// opened or a pipeline is installed already.
Result<Logging> start_logging(const std::filesystem::path& logs_dir, std::string_view level);

// Writes out every queued line now and ends the writer (later lines are dropped): the last act of
// a crash, before the process goes.
void finish_log_writer();

}  // namespace quolla::app
