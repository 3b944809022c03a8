#include "quolla-core/async/blocking_pool.hpp"

#include <latch>
#include <memory>

#include <asio/post.hpp>

#include "quolla-core/sys/system.hpp"

namespace quolla::async {

BlockingPool::BlockingPool(std::size_t threads) : asio::thread_pool(threads) {
  // One task per thread, each held until all have started, so that every thread takes one. The
  // latch is shared: a thread may still be leaving its wait when this constructor returns.
  auto started = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(threads));
  for (std::size_t i = 0; i < threads; ++i)
    asio::post(*this, [started] {
      sys::mark_thread_as_batch_work();
      started->arrive_and_wait();
    });
  started->wait();
}

}  // namespace quolla::async
