/*
 * Implements net::Clock over a time that only advance() moves. Waits live in entries_ until their
 * deadline passes. Each one woken is remembered in woken_ until its task calls wake_at again or
 * drops the wakeup, which is how step() knows the tasks have reacted.
 */
#include "support/manual_clock.hpp"

#include <algorithm>

namespace quolla::test {

using net::Clock;

Clock::TimePoint ManualClock::now() const {
  std::lock_guard g(lock_);
  return now_;
}

net::Subscription ManualClock::wake_at(TimePoint deadline, const std::shared_ptr<net::Wakeup>& wakeup) {
  {
    std::lock_guard g(lock_);
    // Waiting again settles this wakeup, so it leaves woken_ before it may be recorded anew.
    std::erase_if(woken_, [&](const auto& w) { return w.expired() || w.lock() == wakeup; });
    if (deadline > now_) {
      auto id = next_id_++;
      entries_.push_back(Entry{id, deadline, wakeup});
      waiting_.notify_all();
      return net::Subscription([this, id] {
        std::lock_guard g(lock_);
        std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
      });
    }
    // A deadline not after now fires at once, and counts as woken until the task reacts.
    woken_.push_back(wakeup);
  }
  // wake runs outside the lock, so a task it resumes can call into the clock without blocking on
  // lock_.
  wakeup->wake();
  return {};
}

void ManualClock::advance(Duration by) {
  std::vector<std::shared_ptr<net::Wakeup>> due;
  {
    std::lock_guard g(lock_);
    now_ += by;
    for (auto it = entries_.begin(); it != entries_.end();) {
      // A deadline equal to now fires: at 24 h, a wait for 24 h + 1 s wakes after advance(1 s).
      if (it->deadline <= now_) {
        woken_.push_back(it->wakeup);
        due.push_back(std::move(it->wakeup));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : due) w->wake();
}

bool ManualClock::settled() {
  std::unique_lock g(lock_);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A task that lets go of its wake-up says nothing: look again every millisecond.
  for (;;) {
    std::erase_if(woken_, [](const auto& w) { return w.expired(); });
    if (woken_.empty()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    waiting_.wait_for(g, std::chrono::milliseconds(1));
  }
}

bool ManualClock::step(Duration by) {
  // Settling first lets earlier wakes finish before time moves, so one step never overtakes a task
  // still reacting.
  if (!settled()) return false;
  advance(by);
  return settled();
}

bool ManualClock::wait_until_waiting_before(TimePoint deadline, std::size_t tasks) {
  std::unique_lock g(lock_);
  return waiting_.wait_for(g, std::chrono::seconds(5), [&] {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [&](const Entry& e) { return e.deadline < deadline; })) >= tasks;
  });
}

std::optional<Clock::TimePoint> ManualClock::next_deadline() const {
  std::lock_guard g(lock_);
  auto first = std::min_element(entries_.begin(), entries_.end(),
                                [](const Entry& a, const Entry& b) { return a.deadline < b.deadline; });
  if (first == entries_.end()) return std::nullopt;
  return first->deadline;
}

bool ManualClock::wait_until_someone_waits() {
  std::unique_lock g(lock_);
  return waiting_.wait_for(g, std::chrono::seconds(5), [this] { return !entries_.empty(); });
}

}  // namespace quolla::test
