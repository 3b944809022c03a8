#pragma once
// A clock that moves only when the test moves it, so that pauses and time limits are tested
// without sleeping.
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "quolla-core/net/clock.hpp"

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

 private:
  struct Entry {
    std::uint64_t id;
    TimePoint deadline;
    std::shared_ptr<net::Wakeup> wakeup;
  };
  mutable std::mutex lock_;
  std::condition_variable waiting_;
  // Far from the clock's epoch, so that times 30 s in the past exist.
  TimePoint now_ = TimePoint{} + std::chrono::hours(24);
  std::uint64_t next_id_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace quolla::test
