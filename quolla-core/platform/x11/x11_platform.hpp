#pragma once
// The input platform of X11 desktops: screens through RandR, the cursor through core requests and
// XFixes, synthetic input through XTest, the caps-lock state through XKB, and the hooks on a
// thread of their own reading XInput2 raw events (input_hooks).
#include <memory>
#include <string>

#include "quolla-core/platform/platform.hpp"

namespace quolla::x11 {

// display_name empty: $DISPLAY. When the display cannot be opened the platform still works as one
// without screens whose hooks fail with the reason, so that the rest of the program runs and the
// page shows why input cannot be shared; so do the hooks of $DISPLAY in a Wayland session.
std::shared_ptr<platform::Platform> make_x11_platform(const std::string& display_name = {});

}  // namespace quolla::x11
