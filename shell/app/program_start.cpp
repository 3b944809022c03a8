/*
 * Runs the shared start steps in order: find the data directory, load the settings, then start
 * logging at the stored level. The crash hook is installed only after that, so a crash always has
 * a log to go to. start_engine fills the engine's start options from this system's backends and
 * the runtime's two executors, and returns what engine_start gives.
 */
#include "shell/app/program_start.hpp"

#include <cstdio>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/engine/start.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/sys/path_text.hpp"
#include "shell/app/backends.hpp"
#include "shell/app/crash_hook.hpp"

namespace quolla::app {

std::optional<ProgramStart> begin_program() {
  auto data_dir = config::resolve_data_dir();
  auto settings = config::load_settings(config::settings_path(data_dir));
  auto logging = start_logging(config::logs_dir(data_dir), settings.advanced.log_level);
  if (!logging) {
    // Logging failed to start, so standard error is the only place left to say why.
    std::fprintf(stderr, "Quolla can't write its log: %s\n", logging.error().message.c_str());
    return std::nullopt;
  }
  install_crash_hook();
  log::info(kAppTarget, "Quolla {} starting with data in {}", kAppVersion, sys::path_utf8(data_dir));
  return ProgramStart{std::move(data_dir), std::move(settings), std::move(*logging)};
}

Result<engine::EngineHandle> start_engine(Runtime& runtime, const std::filesystem::path& data_dir,
                                          net::UnboundedSender<engine::UiEvent> ui_events) {
  engine::StartOptions options;
  options.data_dir = data_dir;
  options.version = kAppVersion;
  options.platform = create_platform();
  options.clipboard = create_clipboard_backend();
  options.allow_discovery = true;
  options.executor = runtime.executor();
  options.blocking = runtime.blocking();
  return engine::engine_start(std::move(options), std::move(ui_events));
}

}  // namespace quolla::app
