#pragma once
// The SendInput records for synthetic input, one event at a time. Every record carries the
// injection marker, by which the program's own hooks recognise and pass on what it injected.
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "quolla-core/mouse_button.hpp"

namespace quolla::windows {

inline constexpr ULONG_PTR kInjectionMarker = 0x514C4C41;

// The one or two records of one event, sent by one SendInput call.
struct InputRecords {
  std::array<INPUT, 2> records{};
  std::size_t count = 0;
};

// The bounding rectangle of all displays, in desktop pixels.
struct VirtualDesktop {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
VirtualDesktop virtual_desktop();

// The parts of a 120-unit wheel step not sent yet, kept from one wheel event to the next so
// that fine scrolling adds up instead of being lost.
struct WheelRemainder {
  double x = 0;
  double y = 0;
};

// Absolute position over the whole virtual desktop, in its 0..65535 normalised units.
InputRecords move_abs_records(double x, double y, const VirtualDesktop& desktop);
InputRecords move_rel_records(double dx, double dy);
InputRecords button_records(MouseButton button, bool pressed);
// dx, dy in notches; sends only whole units of the accumulated amounts.
InputRecords wheel_records(double dx, double dy, WheelRemainder& remainder);
// Nothing for a usage Windows cannot type.
InputRecords key_records(std::uint32_t usage, bool pressed);
// A press and release of Caps Lock, or nothing when its toggle state is already `on`.
InputRecords caps_lock_records(bool on, bool caps_lock_now);

void send_input(const InputRecords& input);

}  // namespace quolla::windows
