// The SendInput records of each kind of synthetic input, field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quolla-core/platform/windows/injection.hpp"

namespace quolla::windows {
namespace {

// Checks that the builder produced exactly one record and hands back the first one.
INPUT only(const InputRecords& r) {
  EXPECT_EQ(r.count, 1u);
  return r.records[0];
}

// The expected values follow (pixel − origin + 0.5) × 65536 / size, truncated. The top-left x is
// 0.5 × 65536 / 3840 = 8.53, giving 8. The bottom-right y is 1279.5 × 65536 / 1280 = 65510.4,
// giving 65510. Fractions within a pixel floor to that pixel, out-of-range targets clamp to 0 or
// 65535, and NaN gives 0.
TEST(InjectionRecords, MoveAbsTakesPixelCentresOverTheVirtualDesktop) {
  const VirtualDesktop d{-1920, -200, 3840, 1280};
  const double nan = std::nan("");
  const struct {
    double x, y;
    LONG nx, ny;
  } cases[] = {
      {-1920, -200, 32768 / 3840, 32768 / 1280},      // top-left pixel
      {-1919.7, -199.2, 32768 / 3840, 32768 / 1280},  // the same pixel
      {1919, 1079, 65527, 65510},                     // bottom-right pixel
      {5000, 2000, 65535, 65535},                     // beyond the desktop
      {-5000, -5000, 0, 0},
      {nan, nan, 0, 0},
  };
  for (const auto& c : cases) {
    const INPUT& in = only(move_abs_records(c.x, c.y, d));
    EXPECT_EQ(in.type, DWORD{INPUT_MOUSE});
    EXPECT_EQ(in.mi.dx, c.nx) << c.x;
    EXPECT_EQ(in.mi.dy, c.ny) << c.y;
    EXPECT_EQ(in.mi.dwFlags, DWORD{MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK});
    EXPECT_EQ(in.mi.dwExtraInfo, kInjectionMarker);
    EXPECT_EQ(in.mi.time, 0u);
  }
  // A degenerate desktop counts as one pixel wide and high.
  const INPUT& tiny = only(move_abs_records(0, 0, VirtualDesktop{0, 0, 0, 1}));
  EXPECT_EQ(tiny.mi.dx, 32768);
  EXPECT_EQ(tiny.mi.dy, 32768);
}

// Halves round away from zero, values beyond int32 clamp to its limits, and NaN becomes 0. Only dx
// is checked, although dy gets the negated value.
TEST(InjectionRecords, MoveRelRoundsHalvesAwayAndClamps) {
  const struct {
    double d;
    LONG want;
  } cases[] = {{2.5, 3},
               {-2.5, -3},
               {2.4, 2},
               {1e12, std::numeric_limits<std::int32_t>::max()},
               {-1e12, std::numeric_limits<std::int32_t>::min()},
               {std::nan(""), 0}};
  for (const auto& c : cases) {
    const INPUT& in = only(move_rel_records(c.d, -c.d));
    EXPECT_EQ(in.mi.dx, c.want) << c.d;
    EXPECT_EQ(in.mi.dwFlags, DWORD{MOUSEEVENTF_MOVE});
  }
}

// Only the extra buttons put a number in mouseData, and that number is checked on the press.
TEST(InjectionRecords, ButtonsPickTheirFlagsAndExtraButtonNumber) {
  const struct {
    MouseButton b;
    DWORD down, up, data;
  } cases[] = {
      {MouseButton::left, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0},
      {MouseButton::right, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 0},
      {MouseButton::middle, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 0},
      {MouseButton::x1, MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON1},
      {MouseButton::x2, MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, XBUTTON2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(only(button_records(c.b, true)).mi.dwFlags, c.down);
    EXPECT_EQ(only(button_records(c.b, false)).mi.dwFlags, c.up);
    EXPECT_EQ(only(button_records(c.b, true)).mi.mouseData, c.data);
  }
}

TEST(InjectionRecords, WheelSendsWholeUnitsAndKeepsTheRest) {
  WheelRemainder rem;
  // 0.5 is half a notch, so it is kept in rem and sends nothing. The second 0.5 completes a notch
  // of 120.
  EXPECT_EQ(wheel_records(0, 0.5, rem).count, 0u);
  InputRecords r = wheel_records(0, 0.5, rem);
  ASSERT_EQ(r.count, 1u);
  EXPECT_EQ(r.records[0].mi.dwFlags, DWORD{MOUSEEVENTF_WHEEL});
  EXPECT_EQ(static_cast<std::int32_t>(r.records[0].mi.mouseData), 120);

  // -0.5 then +0.5 brings rem back to zero without ever reaching a whole notch.
  EXPECT_EQ(wheel_records(0, -0.5, rem).count, 0u);
  EXPECT_EQ(wheel_records(0, 0.5, rem).count, 0u);

  // Vertical first, then horizontal; negative values travel as signed data.
  r = wheel_records(-1.25, 2, rem);
  ASSERT_EQ(r.count, 2u);
  EXPECT_EQ(r.records[0].mi.dwFlags, DWORD{MOUSEEVENTF_WHEEL});
  EXPECT_EQ(static_cast<std::int32_t>(r.records[0].mi.mouseData), 240);
  EXPECT_EQ(r.records[1].mi.dwFlags, DWORD{MOUSEEVENTF_HWHEEL});
  EXPECT_EQ(static_cast<std::int32_t>(r.records[1].mi.mouseData), -120);
  // The quarter notch left over completes with the next.
  r = wheel_records(-0.75, 0, rem);
  ASSERT_EQ(r.count, 1u);
  EXPECT_EQ(r.records[0].mi.dwFlags, DWORD{MOUSEEVENTF_HWHEEL});
  EXPECT_EQ(static_cast<std::int32_t>(r.records[0].mi.mouseData), -120);
  EXPECT_EQ(r.records[0].mi.dwExtraInfo, kInjectionMarker);
}

// Keys with a scan code are sent by scan, with KEYEVENTF_SCANCODE set. The rest are sent by
// virtual key with scan 0. A release keeps the press's flags and adds KEYEVENTF_KEYUP. Usages
// without a mapping produce no records.
TEST(InjectionRecords, KeysGoByScanCodeOrVirtualKey) {
  const struct {
    std::uint32_t usage;
    WORD vk, scan;
    DWORD flags;
  } cases[] = {
      {0x70004, 0, 0x1E, KEYEVENTF_SCANCODE},                          // A
      {0x7004F, 0, 0x4D, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY},  // ArrowRight
      {0x700E4, 0, 0x1D, KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY},  // right Control
      {0x70046, VK_SNAPSHOT, 0, KEYEVENTF_EXTENDEDKEY},                // PrintScreen
      {0x70048, VK_PAUSE, 0, 0},                                       // Pause
      {0xC00CD, VK_MEDIA_PLAY_PAUSE, 0, KEYEVENTF_EXTENDEDKEY},        // Play/Pause
  };
  for (const auto& c : cases) {
    const INPUT& down = only(key_records(c.usage, true));
    EXPECT_EQ(down.type, DWORD{INPUT_KEYBOARD});
    EXPECT_EQ(down.ki.wVk, c.vk) << std::hex << c.usage;
    EXPECT_EQ(down.ki.wScan, c.scan) << std::hex << c.usage;
    EXPECT_EQ(down.ki.dwFlags, c.flags) << std::hex << c.usage;
    EXPECT_EQ(down.ki.dwExtraInfo, kInjectionMarker);
    EXPECT_EQ(only(key_records(c.usage, false)).ki.dwFlags, c.flags | KEYEVENTF_KEYUP);
  }
  for (std::uint32_t unmapped : {0xC006Fu, 0x70000u, 0x90001u})  // Brightness Up, no key, other page
    EXPECT_EQ(key_records(unmapped, true).count, 0u) << std::hex << unmapped;
}

// When the two states are equal, nothing is sent. When they differ, a press and a release of
// VK_CAPITAL are sent, in that order.
TEST(InjectionRecords, CapsLockPressesOnlyToChangeState) {
  EXPECT_EQ(caps_lock_records(true, true).count, 0u);
  EXPECT_EQ(caps_lock_records(false, false).count, 0u);
  const InputRecords r = caps_lock_records(true, false);
  ASSERT_EQ(r.count, 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r.records[i].ki.wVk, VK_CAPITAL);
    EXPECT_EQ(r.records[i].ki.wScan, 0x3A);
  }
  EXPECT_EQ(r.records[0].ki.dwFlags, 0u);
  EXPECT_EQ(r.records[1].ki.dwFlags, DWORD{KEYEVENTF_KEYUP});
}

}  // namespace
}  // namespace quolla::windows
