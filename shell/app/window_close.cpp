#include "shell/app/window_close.hpp"

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/settings.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/app/quit.hpp"

namespace quolla::app {
namespace {

// Out of sight, in the tray; without a tray host that would lose the window, so it goes to the
// task bar instead.
void put_away(Shell& shell) {
  if (shell.tray_available()) shell.hide_main_window();
  else shell.minimize_main_window();
}

}  // namespace

bool on_main_window_close(Shell& shell) {
  auto ctx = shell.state().get<AppCtx>();
  // During a quit the window goes out of sight; the quit ends the process once the engine is done.
  if (!ctx || ctx->quitting.get()) {
    shell.hide_main_window();
    return false;
  }
  // The file's content at this moment counts, not the engine's copy.
  if (config::load_settings(config::settings_path(ctx->data_dir)).general.close_to_tray) {
    put_away(shell);
    return false;
  }
  ctx->quitting.set(true);
  shell.runtime().spawn(close_and_quit(shell, ctx->engine));
  return false;
}

void on_tray_host_changed(Shell& shell, bool present) {
  if (present) return;
  auto ctx = shell.state().get<AppCtx>();
  if (ctx && ctx->quitting.get()) return;
  // A window out of sight (hidden, or not made yet after a hidden start) goes to the task bar.
  if (!shell.main_window_shown()) shell.minimize_main_window();
}

}  // namespace quolla::app
