/*
 * Drives the program's start on GTK. It runs begin_program, turns the command line into startup
 * values, then initialises GTK on X11 only. The one-instance claim either hands this start to the
 * running instance and returns 0, or lets it go on. Setup then builds the shell, and the main
 * loop's result becomes the exit code. A failed start step returns 1, while a failed claim only
 * logs a warning.
 */
#include "shell/app/run.hpp"

#include <filesystem>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "quolla-core/log.hpp"
#include "shell/app/backends.hpp"
#include "shell/app/command_line.hpp"
#include "shell/app/program_start.hpp"
#include "shell/app/quit.hpp"
#include "shell/app/second_start.hpp"
#include "shell/app/setup.hpp"
#include "shell/app/single_instance.hpp"
#include "shell/assets/embedded.hpp"
#include "shell/gtk/glib_log.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_view.hpp"

namespace quolla::app {
namespace {

// SIGINT and SIGTERM quit as the tray's quit does.
void quit_on_signals(gtk::Application& app) {
  // G_SOURCE_REMOVE drops each handler after its first signal, so each of the two signals starts
  // at most one quit.
  for (int signal : {SIGINT, SIGTERM})
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          auto& app = *static_cast<gtk::Application*>(data);
          // The GLib main loop runs this callback; the quit itself runs as a task on the runtime.
          app.runtime().spawn(shutdown_and_exit(app));
          return G_SOURCE_REMOVE;
        },
        &app);
}

}  // namespace

int run(int argc, char** argv) {
  gtk::set_drawing_environment();
  auto start = begin_program();
  if (!start) return 1;
  const auto& data_dir = start->data_dir;
  const auto& settings = start->settings;

  const std::vector<std::string> args(argv, argv + argc);
  std::error_code ec;
  // A failure leaves cwd empty and is not reported; that empty path is what send_paths_from_args
  // and the handover receive.
  const auto cwd = std::filesystem::current_path(ec);
  StartupValues values{
      .data_dir = data_dir,
      .pending_send = send_paths_from_args(args, cwd),
      .log_filter = start->logging.filter,
      .log_guard = start->logging.guard,
      .launch_at_login = settings.general.launch_at_login,
      .onboarded = settings.general.onboarded,
      .start_hidden = asks_hidden_start(args) || settings.general.start_minimized,
  };

  // The backends are X11's, so the window is too.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    log::error(kAppTarget, "Failed to setup app: no X11 display to show the window on");
    return 1;
  }
  gtk::route_glib_log();

  gtk::Application app(quolla_page_assets(), quolla_program_icons(), bridge::page_commands(), data_dir);
  // The callback runs when a later start hands over; it posts the work to the main thread with
  // on_main_thread.
  auto instance = claim_instance(instance_folder(), Handover{args, cwd.string()}, [&app](Handover h) {
    gtk::on_main_thread([&app, h = std::move(h)] { on_second_instance(app, h.args, h.cwd); });
  });
  // A value means the claim worked; false means the running instance took the handover, so this
  // start ends.
  if (instance && !*instance) {
    log::info(kAppTarget, "handed this start over to the Quolla that runs");
    return 0;
  }
  if (!instance) log::warn(kAppTarget, "running without the one-instance check: {}", instance.error().message);

  app.set_run_event_hook(on_run_event);
  quit_on_signals(app);
  if (auto ok = setup(app, std::move(values)); !ok) {
    log::error(kAppTarget, "Failed to setup app: {}", ok.error().message);
    // app.run is never reached on this path, so the exit run event that restores the cursors never
    // fires.
    restore_cursors();
    return 1;
  }
  return app.run();
}

}  // namespace quolla::app
