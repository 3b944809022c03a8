#include "shell/app/backends.hpp"

#include "quolla-core/platform/windows/cursor.hpp"
#include "quolla-core/platform/windows/windows_clipboard.hpp"
#include "quolla-core/platform/windows/windows_platform.hpp"

namespace quolla::app {

// The platform restores the cursor shapes an earlier run may have left blank by itself.
std::shared_ptr<platform::Platform> create_platform() { return windows::create_platform(); }

std::shared_ptr<clipboard::ClipboardBackend> create_clipboard_backend() { return windows::create_clipboard_backend(); }

// Hidden cursors are system-wide on Windows and outlive the process: the crash and exit paths
// bring them back.
void restore_cursors() { windows::restore_cursors(); }

}  // namespace quolla::app
