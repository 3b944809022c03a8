#pragma once
// A clock that moves only when the test moves it, so that pauses and time limits are tested
// without sleeping.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "quolla-core/async/clock.hpp"

namespace quolla::test {

class ManualClock final : public net::Clock {
 public:
  TimePoint now() const override;
  net::Subscription wake_at(TimePoint deadline, const std::shared_ptr<net::Wakeup>& wakeup) override;
  // Moves the time on and wakes every wait whose deadline has come.
  void advance(Duration by);
  // Waits (in real time, up to 5 s) until some task waits on this clock, so that an advance
  // reaches a wait that is about to start. False when none came.
  bool wait_until_someone_waits();
  // Waits (in real time, up to 5 s) until `tasks` waits for exactly `deadline` exist, each begun
  // at or after the clock's registration mark `since`. False when they did not come.
  bool wait_until_waiting_for(TimePoint deadline, std::uint64_t since = 0, std::size_t tasks = 1);
  // Moves the time on by one period and waits until the `tasks` that wake every period have run
  // for the new time: each waits again, for the end of the next period. False when they did not.
  bool step(Duration period, std::size_t tasks = 1);

 private:
  struct Entry {
    std::uint64_t id;
    TimePoint deadline;
    std::shared_ptr<net::Wakeup> wakeup;
  };
  // Moves the time on and wakes the waits that are due; gives the registration mark from
  // before the move.
  std::uint64_t move_on(Duration by);

  mutable std::mutex lock_;
  std::condition_variable waiting_;
  // Far from the clock's epoch, so that times 30 s in the past exist.
  TimePoint now_ = TimePoint{} + std::chrono::hours(24);
  std::uint64_t next_id_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace quolla::test
