/*
 * Builds the SendInput records for each kind of synthetic event and sends them. Every record is
 * made by mouse_record or key_record, which stamp it with kInjectionMarker. Absolute moves are
 * normalised over the rectangle that virtual_desktop reports. Wheel amounts build up in a
 * WheelRemainder owned by the caller, so only whole notches go out. Keys go through the keymap,
 * and Caps Lock is pressed and released only when its state must change.
 */
#include "quolla-core/platform/windows/injection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quolla-core/platform/keymap.hpp"
#include "quolla-core/platform/windows/pixel_point.hpp"

namespace quolla::windows {
namespace {

INPUT mouse_record(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.mouseData = data;
  in.mi.dwFlags = flags;
  in.mi.dwExtraInfo = kInjectionMarker;
  return in;
}

INPUT key_record(WORD vk, WORD scan, DWORD flags) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  in.ki.dwFlags = flags;
  in.ki.dwExtraInfo = kInjectionMarker;
  return in;
}

// A record set holding just this record, with count 1.
InputRecords one(const INPUT& in) { return {{in}, 1}; }

// A pixel of the virtual desktop, taken at its centre, in the 0..65535 units that
// MOUSEEVENTF_VIRTUALDESK maps onto the desktop's width or height.
LONG normalised(double v, int origin, int size) {
  // A width or height below 2 is treated as 1, so the division never divides by zero.
  if (size < 2) size = 1;
  // Example: a desktop at x=-1920 that is 3840 wide, with v=0, gives (1920.5)*65536/3840 ≈
  // 32776.5, which becomes 32776.
  const double n = (std::floor(v) - origin + 0.5) * 65536.0 / size;
  // NaN and points before the origin become 0; points at or past the far edge become 65535.
  if (std::isnan(n) || n <= 0) return 0;
  return n >= 65535 ? 65535 : static_cast<LONG>(n);
}

// Wheel units for mouseData, which is a DWORD holding a signed value.
DWORD wheel_data(double units) {
  // Clamping to the int32 range first keeps the double-to-int conversion defined; negative values
  // then reach the DWORD as their two's-complement bits.
  const double clamped = std::clamp(units, double(std::numeric_limits<std::int32_t>::min()),
                                    double(std::numeric_limits<std::int32_t>::max()));
  return static_cast<DWORD>(static_cast<std::int32_t>(clamped));
}

}  // namespace

VirtualDesktop virtual_desktop() {
  return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

InputRecords move_abs_records(double x, double y, const VirtualDesktop& desktop) {
  return one(mouse_record(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
                          normalised(x, desktop.x, desktop.width), normalised(y, desktop.y, desktop.height)));
}

InputRecords move_rel_records(double dx, double dy) {
  return one(mouse_record(MOUSEEVENTF_MOVE, to_pixel(dx), to_pixel(dy)));
}

InputRecords button_records(MouseButton button, bool pressed) {
  switch (button) {
    case MouseButton::left: return one(mouse_record(pressed ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP));
    case MouseButton::right: return one(mouse_record(pressed ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP));
    case MouseButton::middle: return one(mouse_record(pressed ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP));
    case MouseButton::x1: return one(mouse_record(pressed ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP, 0, 0, XBUTTON1));
    case MouseButton::x2: return one(mouse_record(pressed ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP, 0, 0, XBUTTON2));
  }
  // A value outside the enum yields zero records, which send_input skips.
  return {};
}

InputRecords wheel_records(double dx, double dy, WheelRemainder& remainder) {
  // Whole 120-unit steps only: programs that scroll by notches ignore or round a partial one.
  const double tx = dx * WHEEL_DELTA + remainder.x;
  const double ty = dy * WHEEL_DELTA + remainder.y;
  // trunc rounds toward zero, so a negative remainder keeps its sign. Example: two events of dy
  // 0.5 give 60 and no record, then 120 and one record, leaving 0.
  const double sx = std::trunc(tx / WHEEL_DELTA) * WHEEL_DELTA;
  const double sy = std::trunc(ty / WHEEL_DELTA) * WHEEL_DELTA;
  remainder.x = tx - sx;
  remainder.y = ty - sy;
  InputRecords out;
  // At most two records, vertical first, which fits the two-slot array.
  if (sy != 0) out.records[out.count++] = mouse_record(MOUSEEVENTF_WHEEL, 0, 0, wheel_data(sy));
  if (sx != 0) out.records[out.count++] = mouse_record(MOUSEEVENTF_HWHEEL, 0, 0, wheel_data(sx));
  return out;
}

InputRecords key_records(std::uint32_t usage, bool pressed) {
  const auto target = keymap::usage_to_key(usage);
  if (!target) return {};
  const DWORD extended = target->extended ? KEYEVENTF_EXTENDEDKEY : 0;
  const DWORD up = pressed ? 0 : KEYEVENTF_KEYUP;
  // A virtual-key target is sent with scan code 0; a scan-code target is sent with no virtual key
  // and KEYEVENTF_SCANCODE.
  if (target->kind == keymap::KeyTarget::Kind::virtual_key) return one(key_record(target->code, 0, up | extended));
  return one(key_record(0, target->code, KEYEVENTF_SCANCODE | up | extended));
}

InputRecords caps_lock_records(bool on, bool caps_lock_now) {
  // A press and release flips the toggle, so nothing is sent when the state already matches.
  if (on == caps_lock_now) return {};
  constexpr WORD kCapsScan = 0x3A;
  return {{key_record(VK_CAPITAL, kCapsScan, 0), key_record(VK_CAPITAL, kCapsScan, KEYEVENTF_KEYUP)}, 2};
}

void send_input(const InputRecords& input) {
  if (input.count == 0) return;
  // The count of events inserted is of no use: a refused injection has no remedy.
  SendInput(static_cast<UINT>(input.count), const_cast<INPUT*>(input.records.data()), sizeof(INPUT));
}

}  // namespace quolla::windows
