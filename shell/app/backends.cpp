#include "shell/app/backends.hpp"

#include "quolla-core/platform/x11/x11_clipboard.hpp"

namespace quolla::app {
namespace {

// Stands in for the X11 input platform until it exists: no screens, no cursor control, and hooks
// that cannot start, which the engine reports to the page as the capture failure.
class NoInputPlatform final : public platform::Platform {
 public:
  std::vector<Screen> list_screens() override { return {}; }
  platform::CursorPos cursor_pos() override { return {}; }
  Result<> start_hooks(std::shared_ptr<platform::HookShared>) override { return fail(kNoInputBackend); }
  void hide_cursor() override {}
  void show_cursor(double, double) override {}
  void warp_cursor(double, double) override {}
  void inject_input(const platform::InjectEvent&) override {}
  bool edge_requires_motion() override { return false; }
  platform::PermissionState input_permission() override { return platform::PermissionState::not_required; }
  void request_permissions() override {}
  void open_permission_settings() override {}
  bool fullscreen_active() override { return false; }
  bool secure_input_active() override { return false; }
  bool caps_lock_state() override { return false; }
};

}  // namespace

std::shared_ptr<platform::Platform> create_platform() {
  restore_cursors();
  return std::make_shared<NoInputPlatform>();
}

// The X11 clipboard when a display opens; otherwise one that holds nothing and refuses writes.
std::shared_ptr<clipboard::ClipboardBackend> create_clipboard_backend() { return x11::create_clipboard_backend(); }

// Nothing hides the cursor until the X11 input platform exists.
void restore_cursors() {}

}  // namespace quolla::app
