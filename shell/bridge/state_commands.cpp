// The page's questions to the engine and the shell, and quitting.
#include <nlohmann/json.hpp>

#include "quolla-core/device_json.hpp"
#include "quolla-core/engine/app_state.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/platform/keymap.hpp"
#include "shell/app/quit.hpp"
#include "shell/bridge/commands.hpp"

namespace quolla::bridge {
namespace {

inline constexpr const char* kVersion = "1.0.0";

}  // namespace

asio::awaitable<Answer> get_state(Invocation inv) {
  auto state = co_await inv.ctx->engine.request_state();
  if (!state) co_return engine_stopped();
  co_return Answer::value(engine::write_app_state(*state));
}

asio::awaitable<Answer> get_settings(Invocation inv) {
  auto settings = co_await inv.ctx->engine.request_settings();
  if (!settings) co_return engine_stopped();
  co_return Answer::value(config::serialize_settings(*settings));
}

asio::awaitable<Answer> get_app_info(Invocation inv) {
  auto paths = co_await inv.ctx->engine.request_paths();
  if (!paths) co_return engine_stopped();
  nlohmann::ordered_json info{
      {"version", kVersion},
      {"os", json::enum_name(kThisOs)},  // the system this build runs on
      {"windowEffects", inv.ctx->window_effects.get()},
      {"saveDir", paths->save_folder.string()},
      {"logDir", paths->log_folder.string()},
  };
  co_return Answer::value(json::compact(info));
}

Answer key_table(const Invocation&) {
  auto rows = nlohmann::ordered_json::array();
  for (const auto& key : keymap::key_table_entries()) {
    rows.push_back({{"hid", key.hid}, {"code", key.code}, {"label", key.label}});
  }
  return Answer::value(json::compact(rows));
}

// The page asks for the pending paths once it listens to its events; from then on a second
// start's paths may go to it as an event.
Answer take_send_request(const Invocation& inv) {
  // The last of the page's questions as it loads: from here on it shows what the engine has.
  log::debug(app::kAppTarget, "the page has its state and listens");
  inv.ctx->page_listening.set(true);
  return Answer::value(json::compact(nlohmann::ordered_json(inv.ctx->pending_send.take())));
}

asio::awaitable<Answer> quit_app(Invocation inv) {
  co_await app::shutdown_and_exit(inv.shell);
  co_return Answer::null();
}

}  // namespace quolla::bridge
