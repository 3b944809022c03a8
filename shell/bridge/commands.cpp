// The page's commands that the shell answers itself or by asking the engine.
#include <nlohmann/json.hpp>

#include "quolla-core/device_json.hpp"
#include "quolla-core/engine/app_state.hpp"
#include "quolla-core/json/record.hpp"
#include "quolla-core/platform/keymap.hpp"
#include "shell/bridge/dispatcher.hpp"

namespace quolla::bridge {
namespace {

inline constexpr const char* kVersion = "1.0.0";

asio::awaitable<Answer> get_state(Invocation inv) {
  auto state = co_await inv.ctx->engine.request_state();
  if (!state) co_return Answer::error(std::string(kEngineStopped));
  co_return Answer::value(engine::write_app_state(*state));
}

asio::awaitable<Answer> get_settings(Invocation inv) {
  auto settings = co_await inv.ctx->engine.request_settings();
  if (!settings) co_return Answer::error(std::string(kEngineStopped));
  co_return Answer::value(config::serialize_settings(*settings));
}

asio::awaitable<Answer> get_app_info(Invocation inv) {
  auto paths = co_await inv.ctx->engine.request_paths();
  if (!paths) co_return Answer::error(std::string(kEngineStopped));
  nlohmann::ordered_json info{
      {"version", kVersion},
      {"os", json::enum_name(kThisOs)},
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

Answer take_send_request(const Invocation& inv) {
  return Answer::value(json::compact(nlohmann::ordered_json(inv.ctx->pending_send.take())));
}

constexpr Command kCommands[] = {
    {.name = "get_state", .task = get_state},
    {.name = "get_settings", .task = get_settings},
    {.name = "get_app_info", .task = get_app_info},
    {.name = "key_table", .takes_ctx = false, .in_place = key_table},
    {.name = "take_send_request", .in_place = take_send_request},
};

}  // namespace

std::span<const Command> page_commands() { return kCommands; }

}  // namespace quolla::bridge
