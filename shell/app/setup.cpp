#include "shell/app/setup.hpp"

#include "quolla-core/engine/start.hpp"
#include "quolla-core/log.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/app/backends.hpp"
#include "shell/app/command_line.hpp"
#include "shell/app/single_instance.hpp"
#include "shell/bridge/page_events.hpp"

namespace quolla::app {

Result<> setup(gtk::Application& app, StartupValues values) {
  auto [ui_tx, ui_rx] = net::make_unbounded<engine::UiEvent>();
  engine::StartOptions options;
  options.data_dir = values.data_dir;
  options.version = kAppVersion;
  options.platform = create_platform();
  options.clipboard = create_clipboard_backend();
  options.allow_discovery = true;
  options.executor = app.runtime().executor();
  options.blocking = app.runtime().blocking();
  auto engine = engine::engine_start(std::move(options), std::move(ui_tx));
  if (!engine) return tl::unexpected(engine.error());

  app.state().manage(std::make_shared<AppCtx>(values.data_dir, *engine, values.log_filter, values.pending_send));
  app.state().manage(values.log_guard);
  apply_launch_at_login(gtk::Autostart::for_this_user(), values.launch_at_login);
  if (auto tray = app.build_tray(instance_folder()); !tray) return tray;
  app.runtime().spawn(bridge::forward_ui_events(app, std::move(ui_rx)));
  auto window = app.create_main_window();
  if (!window) return tl::unexpected(window.error());
  if (!(values.start_hidden && values.onboarded && values.pending_send.empty())) (*window)->present();
  log::info(kAppTarget, "Quolla {} is running, listening on port {}", kAppVersion, engine->port());
  return {};
}

void on_run_event(gtk::Application& app, gtk::RunEvent& event) {
  if (event.kind == gtk::RunEvent::Kind::exit) {
    restore_cursors();
    return;
  }
  if (event.code) return;
  auto ctx = app.state().get<AppCtx>();
  if (!ctx || !ctx->quitting.get()) event.prevented = true;
}

void apply_launch_at_login(const gtk::Autostart& autostart, bool enable) {
  bool registered = autostart.is_enabled().value_or(false);
  if (registered == enable) return;
  auto changed = enable ? autostart.enable() : autostart.disable();
  if (!changed) log::warn(kCommandsTarget, "couldn't change launch at login: {}", changed.error().message);
}

void on_second_instance(gtk::Application& app, const std::vector<std::string>& args, const std::string& cwd) {
  auto paths = send_paths_from_args(args, cwd);
  log::info(kAppTarget, "Quolla was started again, with {} path(s) to send", paths.size());
  app.show_main_window();
  if (paths.empty()) return;
  auto ctx = app.state().get<AppCtx>();
  if (!ctx) return;
  ctx->pending_send.with(
      [&](std::vector<std::string>& pending) { pending.insert(pending.end(), paths.begin(), paths.end()); });
  app.runtime().spawn(bridge::deliver_send_request(app, ctx));
}

}  // namespace quolla::app
