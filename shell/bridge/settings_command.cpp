// Storing the page's settings document. The engine clamps and saves it; what the shell itself
// follows (launch at login, the log filter) is compared between two of the engine's own copies,
// the one it held before and the one it stored.
#include "shell/app/logging.hpp"
#include "shell/bridge/commands.hpp"

namespace quolla::bridge {

asio::awaitable<Answer> set_settings(Invocation inv) {
  // The whole document: a section left out takes its defaults, nothing is merged.
  auto next = inv.arg<config::Settings>("settings", [](const json::Node& v) { return config::read_settings_value(v); });
  if (!next) co_return Answer::error(next.error().message);

  auto turn = co_await inv.ctx->settings_saves.wait();
  auto old = co_await inv.ctx->engine.request_settings();
  if (!old) co_return engine_stopped();
  auto stored = co_await inv.ctx->engine.request_set_settings(std::move(*next));
  if (!stored) co_return engine_stopped();

  const auto& now = stored->settings;
  if (now.general.launch_at_login != old->general.launch_at_login)
    inv.shell.set_launch_at_login(now.general.launch_at_login);
  if (now.advanced.log_level != old->advanced.log_level)
    (void)inv.ctx->log_filter.replace(app::build_log_filter(now.advanced.log_level));
  // The engine holds the new settings either way; the page must not take them for saved.
  if (!stored->saved) co_return Answer::error(stored->saved.error().message);
  co_return Answer::value(config::serialize_settings(now));
}

}  // namespace quolla::bridge
