#pragma once
// A clock that moves only when the test moves it, so that pauses and time limits are tested
// without sleeping.
#include <cstdint>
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

 private:
  struct Entry {
    std::uint64_t id;
    TimePoint deadline;
    std::shared_ptr<net::Wakeup> wakeup;
  };
  mutable std::mutex lock_;
  // Far from the clock's epoch, so that times 30 s in the past exist.
  TimePoint now_ = TimePoint{} + std::chrono::hours(24);
  std::uint64_t next_id_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace quolla::test
