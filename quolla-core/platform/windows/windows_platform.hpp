#pragma once
// The input platform of Windows: displays, cursor, low-level hooks and SendInput.
#include <memory>

#include "quolla-core/platform/platform.hpp"

namespace quolla::windows {

// Makes the process per-monitor DPI aware, restores cursor shapes that an earlier run may have
// left blank, and returns the platform. The hook thread ends and the cursor is restored when the
// last reference goes.
std::shared_ptr<platform::Platform> create_platform();

}  // namespace quolla::windows
