#include "shell/app/backends.hpp"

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

// Stands in for the X11 clipboard until it exists: never holds anything, refuses every write.
class NoClipboard final : public clipboard::ClipboardBackend {
 public:
  std::optional<clipboard::ClipSnapshot> read_clipboard(bool) override { return std::nullopt; }
  Result<std::optional<std::uint64_t>> write_clipboard(const clipboard::ClipSnapshot&) override {
    return fail(std::string(clipboard::kClipboardUnavailable));
  }
  Result<> write_clipboard_files(const std::vector<std::filesystem::path>&) override {
    return fail(std::string(clipboard::kClipboardUnavailable));
  }
  void watch_clipboard(clipboard::ClipboardChangeCallback) override {}
};

}  // namespace

std::shared_ptr<platform::Platform> create_platform() {
  restore_cursors();
  return std::make_shared<NoInputPlatform>();
}

std::shared_ptr<clipboard::ClipboardBackend> create_clipboard_backend() { return std::make_shared<NoClipboard>(); }

// Nothing hides the cursor until the X11 input platform exists.
void restore_cursors() {}

}  // namespace quolla::app
