#include "support/manual_clock.hpp"

#include <algorithm>

namespace quolla::test {

using net::Clock;

Clock::TimePoint ManualClock::now() const {
  std::lock_guard g(lock_);
  return now_;
}

net::Subscription ManualClock::wake_at(TimePoint deadline, const std::shared_ptr<net::Wakeup>& wakeup) {
  std::lock_guard g(lock_);
  if (deadline <= now_) {
    wakeup->wake();
    return {};
  }
  auto id = next_id_++;
  entries_.push_back(Entry{id, deadline, wakeup});
  waiting_.notify_all();
  return net::Subscription([this, id] {
    std::lock_guard g(lock_);
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
  });
}

std::uint64_t ManualClock::move_on(Duration by) {
  std::vector<std::shared_ptr<net::Wakeup>> due;
  std::uint64_t mark = 0;
  {
    std::lock_guard g(lock_);
    mark = next_id_;
    now_ += by;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->deadline <= now_) {
        due.push_back(std::move(it->wakeup));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : due) w->wake();
  return mark;
}

void ManualClock::advance(Duration by) { (void)move_on(by); }

bool ManualClock::step(Duration period, std::size_t tasks) {
  const auto mark = move_on(period);
  return wait_until_waiting_for(now() + period, mark, tasks);
}

bool ManualClock::wait_until_waiting_for(TimePoint deadline, std::uint64_t since, std::size_t tasks) {
  std::unique_lock g(lock_);
  return waiting_.wait_for(g, std::chrono::seconds(5), [&] {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
             return e.id >= since && e.deadline == deadline;
           })) >= tasks;
  });
}

bool ManualClock::wait_until_someone_waits() {
  std::unique_lock g(lock_);
  return waiting_.wait_for(g, std::chrono::seconds(5), [this] { return !entries_.empty(); });
}

}  // namespace quolla::test
