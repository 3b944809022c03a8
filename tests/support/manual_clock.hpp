#pragma once
// A clock that moves only when the test moves it, so that pauses and time limits are tested
// without sleeping.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quolla-core/async/clock.hpp"

namespace quolla::test {

class ManualClock final : public net::Clock {
 public:
  TimePoint now() const override;
  net::Subscription wake_at(TimePoint deadline, const std::shared_ptr<net::Wakeup>& wakeup) override;
  // Moves the time on and wakes every wait whose deadline has come.
  void advance(Duration by);
  // The earliest time some task waits for; none when nobody waits.
  std::optional<TimePoint> next_deadline() const;
  // Waits (in real time, up to 5 s) until some task waits on this clock, so that an advance
  // reaches a wait that is about to start. False when none came.
  bool wait_until_someone_waits();
  // Waits (in real time, up to 5 s) until `tasks` waits exist that end before `deadline`. False
  // when they did not come.
  bool wait_until_waiting_before(TimePoint deadline, std::size_t tasks = 1);
  // Moves the time on and waits (in real time, up to 5 s) until every task the clock woke, now
  // or before, has done what was due: it waits on the clock again or has let go of its wake-up.
  // False when one did not.
  bool step(Duration by);

 private:
  struct Entry {
    std::uint64_t id;
    TimePoint deadline;
    std::shared_ptr<net::Wakeup> wakeup;
  };
  // Waits (in real time, up to 5 s) until every task woken has waited again or let go.
  bool settled();

  mutable std::mutex lock_;
  std::condition_variable waiting_;
  // Far from the clock's epoch, so that times 30 s in the past exist.
  TimePoint now_ = TimePoint{} + std::chrono::hours(24);
  std::uint64_t next_id_ = 0;
  std::vector<Entry> entries_;
  // Woken by the clock and not waiting on it again yet.
  std::vector<std::weak_ptr<net::Wakeup>> woken_;
};

}  // namespace quolla::test
