/*
 * Installs the process's one logging pipeline. start_logging opens a log file, builds the writer
 * and both sinks, and records the pipeline in a weak global; the returned Logging holds the strong
 * reference. Nothing here clears the installed flag, so a second start fails even after the first
 * pipeline is gone.
 */
#include "shell/app/logging.hpp"

#include <atomic>
#include <mutex>

#include <spdlog/sinks/stdout_sinks.h>

#include "quolla-core/log.hpp"
#include "shell/app/log_format.hpp"

namespace quolla::app {

LogPipeline::~LogPipeline() {
  // The sinks switch to standard error before the writer stops, so lines logged during and after
  // the stop still go somewhere.
  log::set_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
  writer->stop();
}

namespace {
std::atomic<bool> installed{false};
std::mutex current_mutex;
std::weak_ptr<LogPipeline> current;
}  // namespace

void finish_log_writer() {
  std::shared_ptr<LogPipeline> pipeline;
  {
    std::lock_guard lock(current_mutex);
    // A strong reference is taken under the mutex, so the pipeline cannot be destroyed while its
    // writer is being stopped outside the lock.
    pipeline = current.lock();
  }
  if (pipeline) pipeline->writer->stop();
}

LogFilter build_log_filter(std::string_view level) {
  static constexpr std::string_view accepted[] = {"error", "warn", "info", "debug", "trace"};
  std::string_view name = "info";
  // An unknown name keeps info: "verbose" or "INFO" gives warn,quolla=info,quolla_core=info.
  for (auto a : accepted)
    if (level == a) name = a;
  std::string l(name);
  return {"warn,quolla=" + l + ",quolla_core=" + l};
}

bool LogFilterReload::replace(const LogFilter& filter) const {
  auto pipeline = pipeline_.lock();
  if (!pipeline) return false;
  log::set_filter(filter.directives);
  return true;
}

Result<Logging> start_logging(const std::filesystem::path& logs_dir, std::string_view level) {
  auto file = open_daily_log(logs_dir);
  if (!file) file = open_fallback_log();  // the first failure is not reported
  if (!file) return tl::unexpected(file.error());
  // The check comes after a file is opened; exchange reads the flag and sets it in one step, so
  // two starts racing cannot both pass.
  if (installed.exchange(true)) return fail("a logging pipeline is already installed");

  auto pipeline = std::make_shared<LogPipeline>();
  pipeline->writer = std::make_shared<LogWriter>(std::move(*file));
  log::set_filter(build_log_filter(level).directives);
  auto to_file = std::make_shared<QueuedFileSink>(pipeline->writer);
  // The file gets no colour codes; standard error gets them only when stderr_colour_wanted says
  // so.
  to_file->set_formatter(std::make_unique<LineFormatter>(false));
  auto to_stderr = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  to_stderr->set_formatter(std::make_unique<LineFormatter>(stderr_colour_wanted()));
  log::set_sinks({to_file, to_stderr});
  {
    std::lock_guard lock(current_mutex);
    current = pipeline;
  }
  return Logging{LogFilterReload(pipeline), pipeline};
}

}  // namespace quolla::app
