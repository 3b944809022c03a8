#pragma once
// The engine's notices to the shell, in the one channel the shell reads.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "quolla-core/engine/app_state.hpp"

namespace quolla::engine {

namespace ui {
struct State {
  std::shared_ptr<const AppState> state;
};
struct Pointer {
  std::string device;
  double x = 0;
  double y = 0;
};
struct Toast {
  std::string title;
  std::string body;
  std::string kind;  // "info", "success", "warn" or "error"
};
struct ShowWindow {};
struct Notify {
  std::string title;
  std::string body;
};
struct Reveal {
  std::string path;
};
// The name of the computer now driven, or none when control is home.
struct Controlling {
  std::optional<std::string> name;
};
}  // namespace ui

using UiEvent = std::variant<ui::State, ui::Pointer, ui::Toast, ui::ShowWindow, ui::Notify, ui::Reveal, ui::Controlling>;

}  // namespace quolla::engine
