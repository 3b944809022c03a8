#pragma once
// What the start hands to setup, once.
#include <filesystem>
#include <string>
#include <vector>

#include "shell/app/logging.hpp"

namespace quolla::app {

struct StartupValues {
  std::filesystem::path data_dir;
  std::vector<std::string> pending_send;
  LogFilterReload log_filter;
  LogGuard log_guard;
  bool launch_at_login = false;  // as stored at start
  bool onboarded = false;        // as stored at start
  bool start_hidden = false;     // "--minimized", or the stored start-minimized setting
};

}  // namespace quolla::app
