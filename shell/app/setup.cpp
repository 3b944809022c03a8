#include "shell/app/setup.hpp"

#include "quolla-core/log.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/app/backends.hpp"
#include "shell/app/program_start.hpp"
#include "shell/app/tray_menu.hpp"
#include "shell/app/window_close.hpp"
#include "shell/bridge/page_events.hpp"

namespace quolla::app {

Result<> setup(gtk::Application& app, StartupValues values) {
  auto [ui_tx, ui_rx] = net::make_unbounded<engine::UiEvent>();
  auto engine = start_engine(app.runtime(), values.data_dir, std::move(ui_tx));
  if (!engine) return tl::unexpected(engine.error());
  return setup_shell(app, std::move(values), *engine, std::move(ui_rx));
}

Result<> setup_shell(gtk::Application& app, StartupValues values, const engine::EngineHandle& engine,
                     net::Receiver<engine::UiEvent> ui_events) {
  app.state().manage(std::make_shared<AppCtx>(values.data_dir, engine, values.log_filter, values.pending_send));
  app.state().manage(values.log_guard);
  app.set_close_handler([&app] { return on_main_window_close(app); });
  app.set_tray_menu_handler([&app](std::string_view id) { on_tray_menu_event(app, id); });
  app.set_tray_host_handler([&app](bool present) { on_tray_host_changed(app, present); });
  apply_launch_at_login(gtk::Autostart::for_this_user(), values.launch_at_login);
  if (auto tray = app.build_tray(); !tray) return tray;
  app.runtime().spawn(bridge::forward_ui_events(app, std::move(ui_events)));
  // A window that starts hidden is made when it is first shown: its web view starts the web
  // engine's network process, which nothing needs before. Without a tray host it is made at once,
  // minimized, once the bus has said so.
  if (!(values.start_hidden && values.onboarded && values.pending_send.empty())) {
    auto window = app.create_main_window();
    if (!window) return tl::unexpected(window.error());
    (*window)->present();
  }
  log::info(kAppTarget, "Quolla {} is running, listening on port {}", kAppVersion, engine.port());
  return {};
}

void on_run_event(gtk::RunEvent& event) {
  if (event.kind == gtk::RunEvent::Kind::exit) {
    restore_cursors();
    return;
  }
  // Only the quit paths end the program, and they exit with a code once the engine is done; the
  // window going away never does.
  if (!event.code) event.prevented = true;
}

void apply_launch_at_login(const gtk::Autostart& autostart, bool enable) {
  bool registered = autostart.is_enabled().value_or(false);
  if (registered == enable) return;
  auto changed = enable ? autostart.enable() : autostart.disable();
  if (!changed) log::warn(kCommandsTarget, "couldn't change launch at login: {}", changed.error().message);
}

}  // namespace quolla::app
