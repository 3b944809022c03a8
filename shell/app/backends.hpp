#pragma once
// The one place that chooses the system backends the engine runs on. On an X11 desktop (DISPLAY
// set) that is the X11 input platform and clipboard; the simulated ones are for tests and are
// never chosen here. Until the X11 input platform exists, its stand-in refuses to start its hooks
// with a text the page shows as the capture failure.
#include <memory>

#include "quolla-core/clipboard/backend.hpp"
#include "quolla-core/platform/platform.hpp"

namespace quolla::app {

inline constexpr const char* kNoInputBackend =
    "Keyboard and mouse sharing isn't available on this desktop yet.";

// Restores the system cursors first, in case an earlier run ended while they were hidden.
std::shared_ptr<platform::Platform> create_platform();
std::shared_ptr<clipboard::ClipboardBackend> create_clipboard_backend();
// Brings back the system cursor shapes and clears the cursor-hidden flag.
void restore_cursors();

}  // namespace quolla::app
