#pragma once
// The pool that runs blocking work beside the io thread: clipboard reads and writes (a picture is
// decoded there for its hash, a second or more of one core for a large one), file reads and
// writes, and freeing large buffers. Its threads are marked as batch work, which the scheduler
// never lets preempt another thread when they wake: a pool thread woken by the io thread waits
// for a free core instead of taking the io thread's, which would otherwise stand runnable behind
// it for a time slice while a Ping waits to be answered. Their share of the processor is not
// lowered.
#include <cstddef>

#include <asio/thread_pool.hpp>

namespace quolla::async {

class BlockingPool : public asio::thread_pool {
 public:
  explicit BlockingPool(std::size_t threads);
};

}  // namespace quolla::async
