#pragma once
// Engine notices as the page and the tray see them: the page events with their JSON payloads,
// the tray's status line and tooltip, and the task that forwards every notice in arrival order.
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/engine/ui_event.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/app/shell.hpp"

namespace quolla::bridge {

inline constexpr const char* kStateEvent = "quolla://state";
inline constexpr const char* kPointerEvent = "quolla://pointer";
inline constexpr const char* kToastEvent = "quolla://toast";
inline constexpr const char* kSendRequestEvent = "quolla://send-request";

struct PageEvent {
  std::string name;
  std::string payload;  // compact JSON
  bool operator==(const PageEvent&) const = default;
};

PageEvent state_event(const engine::AppState& state);
PageEvent pointer_event(const engine::ui::Pointer& pointer);
PageEvent toast_event(const engine::ui::Toast& toast);
PageEvent send_request_event(const std::vector<std::string>& paths);
// The tray's status line for a snapshot.
std::string tray_status(const engine::AppState& state);
// The tray's tooltip while this computer drives the named one, or at home.
std::string controlling_tooltip(const std::optional<std::string>& name);

// Handles every notice completely, one at a time, until the engine's channel closes.
asio::awaitable<void> forward_ui_events(app::Shell& shell, net::Receiver<engine::UiEvent> events);

}  // namespace quolla::bridge

namespace quolla::bridge {

// After 700 ms, hands every path still pending to the page as one send request; nothing when the
// page took them meanwhile, and nothing while the page does not listen yet (it takes them when it
// starts).
asio::awaitable<void> deliver_send_request(app::Shell& shell, std::shared_ptr<app::AppCtx> ctx);

}  // namespace quolla::bridge
