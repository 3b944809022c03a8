#include "quolla-core/platform/windows/windows_platform.hpp"

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <shlobj.h>

#include <mutex>
#include <variant>

#include "quolla-core/log.hpp"
#include "quolla-core/platform/windows/cursor.hpp"
#include "quolla-core/platform/windows/hooks.hpp"
#include "quolla-core/platform/windows/injection.hpp"
#include "quolla-core/platform/windows/pixel_point.hpp"
#include "quolla-core/platform/windows/screens.hpp"

namespace quolla::windows {
namespace {

constexpr std::string_view kLog = "quolla_core::platform::windows";

void move_cursor(double x, double y) { SetCursorPos(to_pixel(x), to_pixel(y)); }

class WindowsPlatform final : public platform::Platform {
 public:
  ~WindowsPlatform() override {
    stop_hooks();
    restore_cursors();
  }

  std::vector<Screen> list_screens() override { return windows::list_screens(); }

  platform::CursorPos cursor_pos() override {
    POINT p{};
    GetCursorPos(&p);
    return {double(p.x), double(p.y)};
  }

  Result<> start_hooks(std::shared_ptr<platform::HookShared> shared) override {
    return windows::start_hooks(std::move(shared));
  }

  void hide_cursor() override {
    const auto screens = windows::list_screens();
    if (auto park = park_point(screens)) move_cursor(park->x, park->y);
    blank_cursor_shapes();
  }

  void show_cursor(double x, double y) override {
    warp_cursor(x, y);
    restore_cursors();
  }

  void warp_cursor(double x, double y) override {
    move_cursor(x, y);
    set_last_pointer(to_pixel(x), to_pixel(y));
  }

  void inject_input(const platform::InjectEvent& event) override {
    namespace inject = platform::inject;
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, inject::MoveAbs>) {
            send_input(move_abs_records(e.x, e.y, virtual_desktop()));
          } else if constexpr (std::is_same_v<E, inject::MoveRel>) {
            send_input(move_rel_records(e.dx, e.dy));
          } else if constexpr (std::is_same_v<E, inject::Button>) {
            send_input(button_records(e.button, e.pressed));
          } else if constexpr (std::is_same_v<E, inject::Wheel>) {
            // The remainders must follow the order in which steps reach the system.
            std::lock_guard guard(wheel_lock_);
            send_input(wheel_records(e.dx, e.dy, wheel_remainder_));
          } else if constexpr (std::is_same_v<E, inject::Key>) {
            send_input(key_records(e.usage, e.pressed));
          } else {
            static_assert(std::is_same_v<E, inject::CapsLock>);
            send_input(caps_lock_records(e.on, caps_lock_state()));
          }
        },
        event);
  }

  bool edge_requires_motion() override { return false; }
  platform::PermissionState input_permission() override { return platform::PermissionState::not_required; }
  void request_permissions() override {}
  void open_permission_settings() override {}

  bool fullscreen_active() override {
    QUERY_USER_NOTIFICATION_STATE state{};
    if (FAILED(SHQueryUserNotificationState(&state))) return false;
    return state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE;
  }

  bool secure_input_active() override { return false; }
  bool caps_lock_state() override { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

 private:
  std::mutex wheel_lock_;
  WheelRemainder wheel_remainder_;
};

}  // namespace

std::shared_ptr<platform::Platform> create_platform() {
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    // Some systems refuse it (wine answers ERROR_INVALID_PARAMETER); the program then works in
    // the coordinates the system gives a process that is not aware of each monitor's scale.
    log::debug(kLog, "per-monitor DPI awareness refused (os error {})", GetLastError());
  }
  restore_cursors();
  return std::make_shared<WindowsPlatform>();
}

}  // namespace quolla::windows
