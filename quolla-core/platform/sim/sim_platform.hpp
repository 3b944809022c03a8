#pragma once
// A deterministic input platform for tests. Each instance is a computer of its own (nothing is
// shared between instances): a test scripts its screens, cursor and desktop state, plays the user
// at its keyboard and mouse, and reads back every cursor change and injected event.
//
// User input passes through the same hook decisions as real input and is reported to the engine
// synchronously on the caller's thread. Positions are kept exactly as given (no rounding to whole
// pixels). Injected moves move the cursor and CapsLock sets the caps-lock state; injected input
// is never reported by the hooks.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quolla-core/platform/hook_state.hpp"
#include "quolla-core/platform/platform.hpp"

namespace quolla::sim {

enum class CursorOp : std::uint8_t { hide, show, warp };

// One call that changed the cursor, with the position it left the cursor at.
struct CursorCall {
  CursorOp op = CursorOp::warp;
  double x = 0;
  double y = 0;
  bool operator==(const CursorCall&) const = default;
};

// How start_hooks goes while the hooks are not running: they start and report Running; they are
// refused by the system and report Failed with the message; or they cannot be started at all and
// start_hooks returns the message as its error.
enum class HookStart : std::uint8_t { run, refuse, fail };

class SimPlatform final : public platform::Platform {
 public:
  // Scripting. Defaults: no screens, cursor at (0, 0), permission not required, hooks start,
  // every flag false.
  void set_screens(std::vector<Screen> screens);
  // Puts the cursor somewhere without any record or hook event.
  void set_cursor(double x, double y);
  void set_permission(platform::PermissionState state);
  void set_hook_start(HookStart outcome, std::string message = {});
  void set_edge_requires_motion(bool on);
  void set_fullscreen(bool on);
  void set_secure_input(bool on);
  void set_caps_lock(bool on);

  // The user at this computer. Each returns whether the hooks swallowed the event; while the
  // hooks do not run nothing is reported or swallowed. A motion that is not swallowed moves the
  // cursor; while forwarding the cursor stays parked and the motion is measured from it.
  bool user_key(std::uint32_t usage, bool pressed);
  bool user_button(MouseButton button, bool pressed);
  bool user_move(double x, double y);
  // Moves the mouse by (dx, dy): from the cursor, kept on the screens as a desktop keeps it; while
  // forwarding from the parked cursor, which stays where it is.
  bool user_move_by(double dx, double dy);
  bool user_wheel(std::int16_t delta, bool horizontal = false);
  // Reports any event as the hook thread would; false when no hook state was handed over yet.
  bool deliver(platform::HookEvent event);

  // Called with every injected event after it is recorded, on the injecting thread.
  void on_inject(std::function<void(const platform::InjectEvent&)> observer);

  // Records, in call order.
  std::vector<platform::InjectEvent> injected() const;
  std::vector<CursorCall> cursor_calls() const;
  void clear_records();
  bool cursor_hidden() const;
  bool hooks_running() const;
  int permission_requests() const;
  int permission_settings_opened() const;

  // Platform
  std::vector<Screen> list_screens() override;
  platform::CursorPos cursor_pos() override;
  Result<> start_hooks(std::shared_ptr<platform::HookShared> shared) override;
  void hide_cursor() override;
  void show_cursor(double x, double y) override;
  void warp_cursor(double x, double y) override;
  void inject_input(const platform::InjectEvent& event) override;
  bool edge_requires_motion() override;
  platform::PermissionState input_permission() override;
  void request_permissions() override;
  void open_permission_settings() override;
  bool fullscreen_active() override;
  bool secure_input_active() override;
  bool caps_lock_state() override;

 private:
  // The hook state while the hooks run, else null.
  std::shared_ptr<platform::HookShared> running_hooks() const;

  mutable std::mutex mutex_;
  std::vector<Screen> screens_;
  platform::CursorPos cursor_;
  platform::LastPointer last_pointer_;
  std::function<void(const platform::InjectEvent&)> inject_observer_;
  platform::PermissionState permission_ = platform::PermissionState::not_required;
  HookStart hook_start_ = HookStart::run;
  std::string hook_start_message_;
  bool edge_requires_motion_ = false;
  bool fullscreen_ = false;
  bool secure_input_ = false;
  bool caps_lock_ = false;
  std::shared_ptr<platform::HookShared> hook_shared_;
  bool hooks_running_ = false;
  platform::DownKeys down_keys_;
  bool cursor_hidden_ = false;
  std::vector<platform::InjectEvent> injected_;
  std::vector<CursorCall> cursor_calls_;
  int permission_requests_ = 0;
  int permission_settings_opened_ = 0;
};

}  // namespace quolla::sim
