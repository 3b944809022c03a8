#pragma once
// The one place that chooses the system backends the engine runs on, one file per system: on
// Linux the X11 input platform and clipboard (backends_x11), on Windows the Windows ones
// (backends_windows). The simulated ones are for tests and are never chosen here.
#include <memory>

#include "quolla-core/clipboard/backend.hpp"
#include "quolla-core/platform/platform.hpp"

namespace quolla::app {

// Restores the system cursors first, in case an earlier run ended while they were hidden.
std::shared_ptr<platform::Platform> create_platform();
std::shared_ptr<clipboard::ClipboardBackend> create_clipboard_backend();
// Brings back the system cursor shapes where a run can leave them hidden (on X11 the server does
// it by itself; the hook stays for the crash and exit paths).
void restore_cursors();

}  // namespace quolla::app
