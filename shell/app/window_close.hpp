#pragma once
// What closing the main window does: it hides the window (the program goes on in the tray), or
// minimizes it when no tray host shows the tray, or, when the stored settings say the window does
// not close to the tray, it begins the quit. Without a tray host no window stays out of sight.
#include "shell/app/shell.hpp"

namespace quolla::app {

// Called on a close request of the main window; true lets the window close. It never does: the
// window is hidden, or stays on screen until the quit's exit, so that only a quit path ends the
// process and never before the engine has given input back.
bool on_main_window_close(Shell& shell);

// Called when a tray host appears or goes (first once the session bus has answered): when there is
// none, a window out of sight, or none made yet, is put on the task bar minimized.
void on_tray_host_changed(Shell& shell, bool present);

}  // namespace quolla::app
