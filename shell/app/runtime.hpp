#pragma once
// The program's async runtime: one io_context run by one thread for the engine, the network and
// the shell's tasks (a hand-over between two threads costs more than the work it moves), and a
// pool for blocking calls, whose threads never take the io thread's core when woken.
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "quolla-core/async/blocking_pool.hpp"

namespace quolla::app {

class Runtime {
 public:
  explicit Runtime(unsigned threads = 1);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::any_io_executor blocking() { return blocking_.get_executor(); }
  // Starts a task without waiting for it or keeping a handle; an exception it throws is logged.
  void spawn(asio::awaitable<void> task);

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  async::BlockingPool blocking_{2};
  std::vector<std::thread> threads_;
};

}  // namespace quolla::app
