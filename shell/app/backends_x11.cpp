#include "shell/app/backends.hpp"

#include "quolla-core/platform/x11/x11_clipboard.hpp"
#include "quolla-core/platform/x11/x11_platform.hpp"

namespace quolla::app {

// Without a display the platform still runs, with no screens and hooks that fail with the reason,
// which the page shows as the capture failure.
std::shared_ptr<platform::Platform> create_platform() {
  restore_cursors();
  return x11::make_x11_platform();
}

// The X11 clipboard when a display opens; otherwise one that holds nothing and refuses writes.
std::shared_ptr<clipboard::ClipboardBackend> create_clipboard_backend() { return x11::create_clipboard_backend(); }

// The X server shows a cursor hidden through XFixes again as soon as the connection that hid it
// closes, so an ended or crashed run leaves nothing to restore.
void restore_cursors() {}

}  // namespace quolla::app
