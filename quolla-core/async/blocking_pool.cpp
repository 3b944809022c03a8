#include "quolla-core/async/blocking_pool.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <asio/post.hpp>

#include "quolla-core/sys/system.hpp"

namespace quolla::async {

namespace {

// Where the pool's threads wait for one another at the start. Not std::latch: libstdc++ 12 waits
// on it without a futex on Windows, where a wake-up can be lost and the wait last for ever.
class StartGate {
 public:
  explicit StartGate(std::size_t count) : left_(count) {}

  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--left_ == 0) all_arrived_.notify_all();
    all_arrived_.wait(lock, [this] { return left_ == 0; });
  }

  void wait() {
    std::unique_lock lock(mutex_);
    all_arrived_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_arrived_;
  std::size_t left_;
};

}  // namespace

BlockingPool::BlockingPool(std::size_t threads) : asio::thread_pool(threads) {
  // One task per thread, each held until all have started, so that every thread takes one. The
  // gate is shared: a thread may still be leaving its wait when this constructor returns.
  auto started = std::make_shared<StartGate>(threads);
  for (std::size_t i = 0; i < threads; ++i)
    asio::post(*this, [started] {
      sys::mark_thread_as_batch_work();
      started->arrive_and_wait();
    });
  started->wait();
}

}  // namespace quolla::async
