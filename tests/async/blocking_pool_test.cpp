#include <sched.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/post.hpp>

#include "quolla-core/async/blocking_pool.hpp"

namespace quolla::async {
namespace {

// Every thread of the pool, whichever takes a task, runs it as batch work: such a thread never
// preempts the io thread when it wakes.
TEST(BlockingPool, EveryThreadRunsItsWorkAsBatchWork) {
  BlockingPool pool(3);
  std::mutex lock;
  std::set<std::thread::id> threads;
  std::vector<std::future<int>> policies;
  // Each task holds its thread until the pool's three threads have each taken one.
  std::promise<void> all_taken;
  std::shared_future<void> taken = all_taken.get_future().share();
  for (int i = 0; i < 3; ++i) {
    std::packaged_task<int()> task([&, taken] {
      {
        std::lock_guard guard(lock);
        threads.insert(std::this_thread::get_id());
        if (threads.size() == 3) all_taken.set_value();
      }
      taken.wait();
      return ::sched_getscheduler(0);
    });
    policies.push_back(task.get_future());
    asio::post(pool, std::move(task));
  }
  for (auto& p : policies) EXPECT_EQ(p.get(), SCHED_BATCH);
  EXPECT_EQ(threads.size(), 3u);
  pool.join();
}

}  // namespace
}  // namespace quolla::async
