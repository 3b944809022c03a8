#pragma once
// The Windows clipboard: files (CF_HDROP), Unicode text, "HTML Format", "Rich Text Format" and
// images ("PNG", else a device-independent bitmap). It keeps no state: every operation opens the
// clipboard for itself, and the watcher is a hidden listener window on its own thread.
#include <memory>

#include "quolla-core/clipboard/backend.hpp"

namespace quolla::windows {

std::shared_ptr<clipboard::ClipboardBackend> create_clipboard_backend();

}  // namespace quolla::windows
