#pragma once
// Drives an engine on a manual clock one tick at a time. The engine runs its first tick at once
// when it starts; each later one when the clock reaches the next 50 ms. Every step waits until
// the engine has run that tick, so counts are exact: the per-second duties run on ticks 20, 40...
#include <chrono>
#include <cstdint>
#include <memory>

#include "support/manual_clock.hpp"

namespace quolla::test {

class Ticks {
 public:
  static constexpr auto kPeriod = std::chrono::milliseconds(50);

  // Call after the engines on this clock started and before it moved: waits for their first
  // tick.
  explicit Ticks(std::shared_ptr<ManualClock> clock, std::size_t engines = 1)
      : clock_(std::move(clock)), engines_(engines) {
    ok_ = clock_->wait_until_waiting_for(clock_->now() + kPeriod, 0, engines_);
  }
  // Runs ticks until `count` have run since start; false when the engine did not keep up.
  bool run_to(std::uint64_t count) {
    while (ok_ && count_ < count) {
      ok_ = clock_->step(kPeriod, engines_);
      ++count_;
    }
    return ok_;
  }
  bool run(std::uint64_t more) { return run_to(count_ + more); }
  std::uint64_t count() const { return count_; }

 private:
  std::shared_ptr<ManualClock> clock_;
  std::size_t engines_;
  std::uint64_t count_ = 1;
  bool ok_ = false;
};

}  // namespace quolla::test
