#pragma once
// Drives engines on a manual clock through the tick's 50 ms slots: slot n begins (n - 1) * 50 ms
// after the engines started, and the per-second duties fall in slots 20, 40... The clock moves
// one slot at a time; an engine with a duty due in a slot runs its tick there, and every step
// waits until each engine the clock woke has done so and waits again, so counts are exact. An
// engine with nothing due sleeps through the slot.
#include <chrono>
#include <cstdint>
#include <memory>

#include "support/manual_clock.hpp"

namespace quolla::test {

class Ticks {
 public:
  static constexpr auto kPeriod = std::chrono::milliseconds(50);

  // Call after the engines on this clock started and before it moved: waits until each has
  // started its loop, which then waits for its first per-second duties at the latest.
  explicit Ticks(std::shared_ptr<ManualClock> clock, std::size_t engines = 1) : clock_(std::move(clock)) {
    ok_ = clock_->wait_until_waiting_before(clock_->now() + std::chrono::seconds(1), engines);
  }
  // Moves the clock to the start of slot `slot`; false when an engine did not keep up.
  bool run_to(std::uint64_t slot) {
    while (ok_ && slot_ < slot) {
      ok_ = clock_->step(kPeriod);
      ++slot_;
    }
    return ok_;
  }
  bool run(std::uint64_t more) { return run_to(slot_ + more); }
  std::uint64_t count() const { return slot_; }

 private:
  std::shared_ptr<ManualClock> clock_;
  std::uint64_t slot_ = 1;
  bool ok_ = false;
};

}  // namespace quolla::test
