#include "shell/app/runtime.hpp"

#include <exception>

#include "quolla-core/log.hpp"
#include "shell/app/logging.hpp"

namespace quolla::app {

Runtime::Runtime(unsigned threads) : work_(io_.get_executor()) {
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
