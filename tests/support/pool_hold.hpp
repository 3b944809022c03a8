#pragma once
// A test's hold on an engine's blocking pool: tasks that wait there until the test lets them go,
// so that the work the engine posts meanwhile (clipboard calls, a receive worker's saving) waits.
#include <cstddef>
#include <memory>

#include <asio/thread_pool.hpp>

namespace quolla::test {

// Waits until every task posted to the pool before has ended, `free` being how many of its
// threads are not held: that many tasks meet, one on each, once those threads are done with what
// came first.
void drain(asio::thread_pool& pool, std::ptrdiff_t free);

// Holds threads of a pool, each with a task that waits, from construction (which returns once
// they are all held) until release() or the end of the scope.
class PoolHold {
 public:
  PoolHold(asio::thread_pool& pool, std::size_t threads);
  ~PoolHold() { release(); }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;
  void release();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quolla::test
