#pragma once
// The shell's state, one value for the life of the program, shared by the page's commands, the
// notice forwarding and the window and tray handlers.
#include <filesystem>
#include <string>
#include <vector>

#include "quolla-core/async/turns.hpp"
#include "quolla-core/engine/handle.hpp"
#include "shell/app/locked.hpp"
#include "shell/app/logging.hpp"

namespace quolla::app {

struct AppCtx {
  AppCtx(std::filesystem::path data_dir, engine::EngineHandle engine, LogFilterReload log_filter,
         std::vector<std::string> pending_send)
      : data_dir(std::move(data_dir)),
        engine(std::move(engine)),
        log_filter(std::move(log_filter)),
        pending_send(std::move(pending_send)) {}

  const std::filesystem::path data_dir;
  const engine::EngineHandle engine;
  const LogFilterReload log_filter;
  Locked<std::vector<std::string>> pending_send;  // paths still to hand to the page
  Locked<bool> window_effects{false};             // the main window got the system backdrop
  Locked<bool> quitting{false};                   // a quit has begun; never reset
  // set_settings calls take turns, so that launch at login and the log filter follow the
  // settings stored last.
  net::Turns settings_saves;
  // The page has subscribed to its events and asked for the pending paths since it last loaded;
  // until then a send request waits in pending_send.
  Locked<bool> page_listening{false};
};

}  // namespace quolla::app
