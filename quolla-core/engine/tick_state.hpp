#pragma once
// When the tick runs. Ticks fall into 50 ms slots counted from the loop's start (slot 1 begins at
// the start, slot n at (n - 1) * 50 ms). The tick runs only in a slot where one of its duties is
// due, at most once per slot, so an engine with nothing to do sleeps; the periodic duties keep
// the slot of their next turn here.
#include <chrono>
#include <cstdint>

#include "quolla-core/async/clock.hpp"

namespace quolla::engine {

inline constexpr auto kTickPeriod = std::chrono::milliseconds(50);
// The periodic duties' turns, in slots: about every second, two seconds and five seconds.
inline constexpr std::uint64_t kSecondSlots = 20;
inline constexpr std::uint64_t kScreensSlots = 40;
inline constexpr std::uint64_t kAddressesSlots = 100;

struct TickSchedule {
  net::Clock::TimePoint origin;
  std::uint64_t last_slot = 0;  // of the last tick run; 0 before the first
  std::uint64_t next_second = kSecondSlots;
  std::uint64_t next_screens = kScreensSlots;
  std::uint64_t next_addresses = kAddressesSlots;

  // The slot a time falls in (times before the origin fall in slot 1).
  std::uint64_t slot_of(net::Clock::TimePoint t) const {
    return t > origin ? static_cast<std::uint64_t>((t - origin) / kTickPeriod) + 1 : 1;
  }
  // The first slot that begins at or after a time.
  std::uint64_t slot_from(net::Clock::TimePoint t) const {
    if (t <= origin) return 1;
    return static_cast<std::uint64_t>((t - origin + kTickPeriod - net::Clock::Duration(1)) / kTickPeriod) + 1;
  }
  net::Clock::TimePoint start_of(std::uint64_t slot) const {
    return origin + static_cast<std::int64_t>(slot - 1) * std::chrono::duration_cast<net::Clock::Duration>(kTickPeriod);
  }
};

}  // namespace quolla::engine
