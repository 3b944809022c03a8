#pragma once
// Auto-repeat of a held key, as the X server makes it for the windows of the desktop: the last
// key pressed that repeats goes on repeating after the keyboard's delay, then at its interval,
// until it is released. XInput2's raw events carry only the real presses, so the hooks make
// these repeats themselves, at the rate the desktop's windows see.
#include <chrono>
#include <cstdint>
#include <optional>

namespace quolla::x11 {

class KeyRepeat {
 public:
  using Clock = std::chrono::steady_clock;
  struct Rate {
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds interval{0};
  };

  // A key went down; its rate is none when it does not repeat.
  void press(std::uint32_t usage, std::optional<Rate> rate, Clock::time_point now);
  void release(std::uint32_t usage);
  // The key whose repeat is due by now; its next repeat is then an interval later.
  std::optional<std::uint32_t> due(Clock::time_point now);
  // When the next repeat is due, if a key repeats.
  std::optional<Clock::time_point> next() const;

 private:
  struct Held {
    std::uint32_t usage = 0;
    std::chrono::milliseconds interval{0};
    Clock::time_point next;
  };
  std::optional<Held> held_;
};

}  // namespace quolla::x11
