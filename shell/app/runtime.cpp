#include "shell/app/runtime.hpp"

#include <exception>

#include "quolla-core/log.hpp"
#include "shell/app/logging.hpp"

namespace quolla::app {

// The io_context is told how many threads run it: with one, a hand-over from the io thread to
// itself (a wake-up, a completed write) is queued without taking the scheduler's lock.
Runtime::Runtime(unsigned threads) : io_(static_cast<int>(threads)), work_(io_.get_executor()) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  blocking_.join();
}

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(io_, std::move(task), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      log::error(kAppTarget, "a task failed: {}", ex.what());
    }
  });
}

}  // namespace quolla::app
