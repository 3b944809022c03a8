#pragma once
// The start steps every program of this system shares, whatever it shows: the data directory,
// the settings as stored and the log first, then the engine on this system's backends.
#include <filesystem>
#include <optional>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/engine/handle.hpp"
#include "quolla-core/engine/ui_event.hpp"
#include "quolla-core/result.hpp"
#include "shell/app/logging.hpp"
#include "shell/app/runtime.hpp"

namespace quolla::app {

inline constexpr const char* kAppVersion = "1.0.0";

struct ProgramStart {
  std::filesystem::path data_dir;
  config::Settings settings;  // as stored at start
  Logging logging;
};

// Finds the data directory, reads the settings, starts the daily log files in its log folder and
// installs the crash hook. None, once standard error says why, when no log can be written.
std::optional<ProgramStart> begin_program();

// Starts the engine on this system's input platform and clipboard, its tasks on the runtime, with
// discovery as the settings say; blocks until it runs. Its notices go to ui_events.
Result<engine::EngineHandle> start_engine(Runtime& runtime, const std::filesystem::path& data_dir,
                                          net::UnboundedSender<engine::UiEvent> ui_events);

}  // namespace quolla::app
