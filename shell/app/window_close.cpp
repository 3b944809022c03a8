#include "shell/app/window_close.hpp"

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/settings.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/app/quit.hpp"

namespace quolla::app {

bool on_main_window_close(Shell& shell) {
  auto ctx = shell.state().get<AppCtx>();
  // During a quit the window goes out of sight; the quit ends the process once the engine is done.
  if (!ctx || ctx->quitting.get()) {
    shell.hide_main_window();
    return false;
  }
  // The file's content at this moment counts, not the engine's copy.
  if (config::load_settings(config::settings_path(ctx->data_dir)).general.close_to_tray) {
    shell.hide_main_window();
    return false;
  }
  ctx->quitting.set(true);
  shell.runtime().spawn(close_and_quit(shell, ctx->engine));
  return false;
}

}  // namespace quolla::app
