#include "shell/bridge/page_events.hpp"

#include <fmt/format.h>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "quolla-core/json/record.hpp"

namespace quolla::bridge {
namespace {

template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

std::string compact(const nlohmann::ordered_json& j) { return json::compact(j); }

}  // namespace

PageEvent state_event(const engine::AppState& state) { return {kStateEvent, engine::write_app_state(state)}; }

PageEvent pointer_event(const engine::ui::Pointer& p) {
  return {kPointerEvent, compact(nlohmann::ordered_json{{"device", p.device}, {"x", p.x}, {"y", p.y}})};
}

PageEvent toast_event(const engine::ui::Toast& t) {
  return {kToastEvent, compact(nlohmann::ordered_json{{"kind", t.kind}, {"title", t.title}, {"body", t.body}})};
}

PageEvent send_request_event(const std::vector<std::string>& paths) {
  nlohmann::ordered_json j{{"paths", paths}};
  return {kSendRequestEvent, compact(j)};
}

std::string tray_status(const engine::AppState& s) {
  if (s.focus.remote_peer_id) {
    std::string name = "another computer";
    for (const auto& p : s.peers)
      if (p.id == *s.focus.remote_peer_id) {
        name = p.name;
        break;
      }
    return fmt::format("Keyboard & mouse on {}", name);
  }
  if (s.paused) return "Sharing paused";
  for (const auto& p : s.peers)
    if (p.controlling_me) return fmt::format("Controlled from {}", p.name);
  std::size_t connected = 0;
  for (const auto& p : s.peers)
    if (p.paired && p.status == engine::PeerStatus::connected) ++connected;
  if (connected == 0) return "No computers connected";
  if (connected == 1) return "Sharing with 1 computer";
  return fmt::format("Sharing with {} computers", connected);
}

std::string controlling_tooltip(const std::optional<std::string>& name) {
  return name ? fmt::format("Quolla — keyboard & mouse on {}", *name) : "Quolla";
}

asio::awaitable<void> forward_ui_events(app::Shell& shell, net::Receiver<engine::UiEvent> events) {
  auto emit = [&](PageEvent e) { shell.emit(e.name, std::move(e.payload)); };
  while (auto event = co_await events.receive()) {
    std::visit(Overloaded{
                   [&](const engine::ui::State& s) {
                     shell.set_tray_status(tray_status(*s.state), s.state->locked, s.state->paused);
                     emit(state_event(*s.state));
                   },
                   [&](const engine::ui::Pointer& p) {
                     // Only a page on screen draws the pointer; a hidden one would spend a processor
                     // on it up to 30 times a second. It asks for the state when it is shown again.
                     if (shell.main_window_shown()) emit(pointer_event(p));
                   },
                   [&](const engine::ui::Toast& t) { emit(toast_event(t)); },
                   [&](const engine::ui::ShowWindow&) { shell.show_main_window(); },
                   [&](const engine::ui::Notify& n) {
                     if (shell.main_window_focused() != true) shell.notify(n.title, n.body);
                   },
                   [&](const engine::ui::Reveal& r) {
                     // The file manager may take its time or never answer: not on the io thread,
                     // which runs the engine and every session.
                     asio::post(shell.runtime().blocking(), [&shell, path = r.path] { (void)shell.reveal_path(path); });
                   },
                   [&](const engine::ui::Controlling& c) { shell.set_tray_tooltip(controlling_tooltip(c.name)); },
               },
               *event);
  }
}

}  // namespace quolla::bridge

namespace quolla::bridge {

asio::awaitable<void> deliver_send_request(app::Shell& shell, std::shared_ptr<app::AppCtx> ctx) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(700));
  co_await timer.async_wait(asio::use_awaitable);
  // Taken as the event goes: a page that does not listen yet would drop it, and takes the paths
  // itself when it starts.
  shell.emit_once_loaded(kSendRequestEvent, [ctx]() -> std::optional<std::string> {
    if (!ctx->page_listening.get()) return std::nullopt;
    auto paths = ctx->pending_send.take();
    if (paths.empty()) return std::nullopt;
    return send_request_event(paths).payload;
  });
}

}  // namespace quolla::bridge
