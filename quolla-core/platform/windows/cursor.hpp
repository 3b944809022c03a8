#pragma once
// Hiding the cursor while input goes to another computer: the system's cursor shapes are swapped
// for blank ones, and the user's scheme is reloaded to show it again. The hidden flag is
// process-wide, so that the crash hook and the exit path can restore the cursor from any thread.
#include <optional>
#include <span>

#include "quolla-core/device.hpp"

namespace quolla::windows {

// Where a hidden cursor is parked: the centre of the first primary screen, or of the first
// screen when none is primary; none without screens.
struct ParkPoint {
  double x = 0;
  double y = 0;
};
std::optional<ParkPoint> park_point(std::span<const Screen> screens);

// Replaces the system cursor shapes by blank ones, once until they are restored. Returns whether
// this call replaced them.
bool blank_cursor_shapes();
// Reloads the user's cursor scheme and clears the hidden flag; safe at any time, on any thread.
void restore_cursors();
bool cursor_hidden();

}  // namespace quolla::windows
