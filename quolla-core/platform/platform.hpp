#pragma once
// The one object through which the engine touches the input side of the operating system: the
// displays, the cursor, the low-level input hooks, synthetic input and a few questions about the
// desktop. The engine holds one for its whole life and calls it from its own task; it sees only
// this interface, whichever system implements it.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "quolla-core/device.hpp"
#include "quolla-core/mouse_button.hpp"
#include "quolla-core/result.hpp"

namespace quolla::platform {

struct HookShared;

// A cursor position in this computer's desktop pixels.
struct CursorPos {
  double x = 0;
  double y = 0;
  bool operator==(const CursorPos&) const = default;
};

// Whether the system lets the program capture and inject input; shown to the page.
enum class PermissionState : std::uint8_t { granted, denied, not_required };

// What a hotkey does, in the order of the hotkey settings.
enum class HotkeyAction : std::uint8_t { lock_to_screen, bring_home, next_device, pause_sharing };

// Synthetic input, in this computer's desktop pixels; the variant index is the event's tag.
namespace inject {
struct MoveAbs {
  double x = 0;
  double y = 0;
  bool operator==(const MoveAbs&) const = default;
};
struct MoveRel {
  double dx = 0;
  double dy = 0;
  bool operator==(const MoveRel&) const = default;
};
struct Button {
  MouseButton button = MouseButton::left;
  bool pressed = false;
  bool operator==(const Button&) const = default;
};
// In wheel notches: dy > 0 away from the user, dx > 0 to the right.
struct Wheel {
  double dx = 0;
  double dy = 0;
  bool operator==(const Wheel&) const = default;
};
struct Key {
  bool pressed = false;
  std::uint32_t usage = 0;  // HID usage, page << 16 | id
  bool operator==(const Key&) const = default;
};
struct CapsLock {
  bool on = false;
  bool operator==(const CapsLock&) const = default;
};
}  // namespace inject

using InjectEvent =
    std::variant<inject::MoveAbs, inject::MoveRel, inject::Button, inject::Wheel, inject::Key, inject::CapsLock>;

// What the input hooks report to the engine; the variant index is the event's kind.
namespace hook {
// Desktop pixels: where the pointer is and how far it moved.
struct Motion {
  double x = 0;
  double y = 0;
  double dx = 0;
  double dy = 0;
  bool operator==(const Motion&) const = default;
};
struct Button {
  MouseButton button = MouseButton::left;
  bool pressed = false;
  bool operator==(const Button&) const = default;
};
// In notches (delta / 120); fine when the delta was not a whole number of notches.
struct Wheel {
  double dx = 0;
  double dy = 0;
  bool fine = false;
  bool operator==(const Wheel&) const = default;
};
struct Key {
  std::uint32_t usage = 0;
  bool pressed = false;
  bool repeat = false;
  bool operator==(const Key&) const = default;
};
struct Hotkey {
  HotkeyAction action = HotkeyAction::lock_to_screen;
  bool operator==(const Hotkey&) const = default;
};
// The hooks could not be installed.
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};
// The hooks are in place.
struct Running {
  bool operator==(const Running&) const = default;
};
}  // namespace hook

using HookEvent =
    std::variant<hook::Motion, hook::Button, hook::Wheel, hook::Key, hook::Hotkey, hook::Failed, hook::Running>;

class Platform {
 public:
  virtual ~Platform() = default;

  virtual std::vector<Screen> list_screens() = 0;
  virtual CursorPos cursor_pos() = 0;
  // Hands the hooks their shared state and starts them; they report Running or Failed through
  // it. When they already run, only the shared state is replaced and Running is reported again.
  // An error means they could not be started at all.
  virtual Result<> start_hooks(std::shared_ptr<HookShared> shared) = 0;
  // The hotkeys in the hooks' shared state changed. Hooks that look the table up at each key
  // need not be told; those that hold grabs for them take the change up now.
  virtual void hotkeys_changed() {}
  // Parks the cursor at the centre of the primary screen and makes it invisible.
  virtual void hide_cursor() = 0;
  // Moves the cursor to (x, y) and makes it visible again.
  virtual void show_cursor(double x, double y) = 0;
  virtual void warp_cursor(double x, double y) = 0;
  // Injected input is never reported by this computer's own hooks.
  virtual void inject_input(const InjectEvent& event) = 0;
  // False when a pointer resting against an outer edge counts as pushing against it.
  virtual bool edge_requires_motion() = 0;
  virtual PermissionState input_permission() = 0;
  virtual void request_permissions() = 0;
  virtual void open_permission_settings() = 0;
  virtual bool fullscreen_active() = 0;
  virtual bool secure_input_active() = 0;
  virtual bool caps_lock_state() = 0;
};

}  // namespace quolla::platform
