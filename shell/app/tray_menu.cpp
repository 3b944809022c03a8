#include "shell/app/tray_menu.hpp"

#include "shell/app/app_ctx.hpp"
#include "shell/app/quit.hpp"

namespace quolla::app {

void on_tray_menu_event(Shell& shell, std::string_view item_id) {
  if (item_id == "open") {
    shell.show_main_window();
    return;
  }
  if (item_id == "quit") {
    shell.runtime().spawn(shutdown_and_exit(shell));
    return;
  }
  auto ctx = shell.state().get<AppCtx>();
  if (!ctx) return;
  // A command sent after the engine stopped is dropped, which is all a late click deserves.
  if (item_id == "lock") ctx->engine.send_command(engine::cmd::ToggleLock{});
  else if (item_id == "pause") ctx->engine.send_command(engine::cmd::TogglePause{});
}

}  // namespace quolla::app
