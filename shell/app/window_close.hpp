#pragma once
// What closing the main window does: it hides the window (the program goes on in the tray), or,
// when the stored settings say the window does not close to the tray, it begins the quit.
#include "shell/app/shell.hpp"

namespace quolla::app {

// Called on a close request of the main window; true lets the window close. It never does: the
// window is hidden, or stays on screen until the quit's exit, so that only a quit path ends the
// process and never before the engine has given input back.
bool on_main_window_close(Shell& shell);

}  // namespace quolla::app
