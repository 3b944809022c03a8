#pragma once
// What the tray menu's items do. The check marks are not set here: the engine's next snapshot
// sets them.
#include <string_view>

#include "shell/app/shell.hpp"

namespace quolla::app {

// "open" shows the window, "lock" and "pause" toggle in the engine without waiting, "quit"
// quits; any other id (the status line) does nothing.
void on_tray_menu_event(Shell& shell, std::string_view item_id);

}  // namespace quolla::app
