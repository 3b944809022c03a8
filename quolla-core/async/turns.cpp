/*
 * The turn passes straight from holder to next waiter without clearing held_, so no newcomer can
 * take it between pass and the waiter resuming. held_ clears only when nobody waits.
 */
#include "quolla-core/async/turns.hpp"

#include <asio/this_coro.hpp>

namespace quolla::net {

asio::awaitable<Turns::Turn> Turns::wait() {
  auto wakeup = std::make_shared<Wakeup>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    if (!held_) {
      held_ = true;
      co_return Turn(this);
    }
    waiting_.push_back(wakeup);
  }
  co_await wakeup->wait();  // the turn was handed over: held_ stayed true
  co_return Turn(this);
}

void Turns::pass() {
  std::shared_ptr<Wakeup> next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      held_ = false;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  next->wake();
}

}  // namespace quolla::net
