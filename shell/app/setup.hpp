#pragma once
// The shell's one-time start step and its run-event hook.
#include "quolla-core/async/channel.hpp"
#include "quolla-core/engine/handle.hpp"
#include "quolla-core/engine/ui_event.hpp"
#include "quolla-core/result.hpp"
#include "shell/app/program_start.hpp"
#include "shell/app/startup_values.hpp"
#include "shell/gtk/application.hpp"
#include "shell/gtk/autostart.hpp"

namespace quolla::app {

// Starts the engine on the system's backends (blocking until it runs), registers the shell state,
// brings launch at login in line with the setting, builds the tray, starts forwarding the
// engine's notices and builds the main window, shown unless the start is hidden, onboarding is
// done and no paths are pending. A failure leaves no window and no tray.
Result<> setup(gtk::Application& app, StartupValues values);
// Everything setup does once the engine runs; its notices arrive on ui_events.
Result<> setup_shell(gtk::Application& app, StartupValues values, const engine::EngineHandle& engine,
                     net::Receiver<engine::UiEvent> ui_events);

// Exits restore the cursors; an exit asked for by the last window going away is prevented: only
// the quit paths, which exit with a code, end the program.
void on_run_event(gtk::RunEvent& event);

// Registers or unregisters the program to start at login when that differs from enable; a query
// that fails counts as not registered. Failures are logged.
void apply_launch_at_login(const gtk::Autostart& autostart, bool enable);

}  // namespace quolla::app
