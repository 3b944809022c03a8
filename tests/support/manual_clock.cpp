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

void ManualClock::advance(Duration by) {
  std::vector<std::shared_ptr<net::Wakeup>> due;
  {
    std::lock_guard g(lock_);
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
}

bool ManualClock::wait_until_someone_waits() {
  std::unique_lock g(lock_);
  return waiting_.wait_for(g, std::chrono::seconds(5), [this] { return !entries_.empty(); });
}

}  // namespace quolla::test
