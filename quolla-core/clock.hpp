#pragma once
// Time as the engine and its tasks read it. Tests hand in a clock they move by hand, so dwell
// times, time-outs and pacing run instantly and the same way every time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace quolla {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  // Monotonic time, for intervals and deadlines.
  virtual Instant now() const = 0;
  // Wall-clock milliseconds since 1970 (0 before 1970), for stored and sent times.
  virtual std::uint64_t now_ms() const = 0;
};

// The system's clocks.
std::shared_ptr<Clock> system_clock();

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t start_ms = 1'700'000'000'000) : wall_ms_(start_ms) {}
  Instant now() const override { return Instant(std::chrono::nanoseconds(mono_ns_.load())); }
  std::uint64_t now_ms() const override { return wall_ms_.load(); }
  void advance(std::chrono::nanoseconds by) {
    mono_ns_ += by.count();
    wall_ms_ += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(by).count());
  }

 private:
  std::atomic<std::int64_t> mono_ns_{1'000'000'000};
  std::atomic<std::uint64_t> wall_ms_;
};

}  // namespace quolla
