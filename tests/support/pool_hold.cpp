/*
 * Blocks threads of an asio::thread_pool with tasks that wait on a condition variable, so tests
 * decide when posted work may run. State is shared with the tasks, so a task still waking after
 * the PoolHold is gone still finds it.
 */
#include "support/pool_hold.hpp"

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include <asio/post.hpp>

namespace quolla::test {

void drain(asio::thread_pool& pool, std::ptrdiff_t free) {
  // Not std::latch: libstdc++ 12 may lose its wake-up on Windows (the tests run under wine too).
  struct Meeting {
    std::mutex mutex;
    std::condition_variable all_here;
    std::ptrdiff_t waiting;
  };
  auto meeting = std::make_shared<Meeting>();
  meeting->waiting = free;
  std::vector<std::future<void>> done;
  // No task finishes until all `free` have started, so each sits on a different thread; if `free`
  // exceeds the threads not held, drain never returns.
  for (std::ptrdiff_t i = 0; i < free; ++i) {
    auto task = std::make_shared<std::promise<void>>();
    done.push_back(task->get_future());
    asio::post(pool, [meeting, task] {
      std::unique_lock lock(meeting->mutex);
      if (--meeting->waiting == 0) meeting->all_here.notify_all();
      meeting->all_here.wait(lock, [&] { return meeting->waiting == 0; });
      task->set_value();
    });
  }
  for (auto& d : done) d.wait();
}

struct PoolHold::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t held = 0;
  bool released = false;
};

PoolHold::PoolHold(asio::thread_pool& pool, std::size_t threads) : state_(std::make_shared<State>()) {
  for (std::size_t i = 0; i < threads; ++i)
    asio::post(pool, [state = state_] {
      std::unique_lock lock(state->mutex);
      ++state->held;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->released; });
    });
  std::unique_lock lock(state_->mutex);
  // Returns only once `threads` tasks are running; asking for more threads than the pool has would
  // wait forever.
  state_->changed.wait(lock, [&] { return state_->held == threads; });
}

void PoolHold::release() {
  std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->changed.notify_all();
}

}  // namespace quolla::test
