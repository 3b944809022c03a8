#pragma once
// The displays as the engine sees them: named by their place in the system's enumeration,
// primary first, then from left to right.
#include <optional>
#include <string>
#include <vector>

#include "quolla-core/device.hpp"

namespace quolla::windows {

// What the system answered for one monitor, in enumeration order; none when it did not answer.
struct MonitorInfo {
  std::wstring device;  // such as \\.\DISPLAY1
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  double scale = 1.0;
  bool primary = false;
};

// The screens of the monitors that answered; a monitor that did not still counts for the
// names of those after it.
std::vector<Screen> screens_from_monitors(const std::vector<std::optional<MonitorInfo>>& monitors);
std::vector<Screen> list_screens();

}  // namespace quolla::windows
