#pragma once
// The monotonic clock and timers of the network tasks, replaceable so that tests of pauses
// and time limits run instantly.
#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "quolla-core/async/wake.hpp"

namespace quolla::net {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Wall-clock milliseconds since 1970 (0 before 1970), for times that are stored or shown.
  virtual std::uint64_t now_ms() const;
  // Wakes the wakeup once the clock reaches the deadline, unless the subscription was dropped.
  virtual Subscription wake_at(TimePoint deadline, const std::shared_ptr<Wakeup>& wakeup) = 0;
};

// The system's steady clock with the runtime's timers.
std::shared_ptr<Clock> steady_clock();

// Sleeps on the calling coroutine's executor.
asio::awaitable<void> sleep_for(Clock& clock, Clock::Duration duration);

}  // namespace quolla::net
