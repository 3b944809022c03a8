#include "quolla-core/async/wake.hpp"

#include <asio/use_awaitable.hpp>

namespace quolla::net {

Wakeup::Wakeup(const asio::any_io_executor& executor) : channel_(executor, 1) {}

void Wakeup::wake() {
  // A full channel already holds a wake-up; further ones add nothing. (The flag only works
  // around the single-argument signature that this asio version cannot take.)
  (void)channel_.try_send(asio::error_code{}, true);
}

asio::awaitable<void> Wakeup::wait() { co_await channel_.async_receive(asio::use_awaitable); }

void Notify::notify() {
  std::shared_ptr<Wakeup> waiter;
  {
    std::lock_guard guard(lock_);
    if (!waiter_) {
      permit_ = true;
      return;
    }
    waiter = std::exchange(waiter_, nullptr);
  }
  waiter->wake();
}

Subscription Notify::subscribe(const std::shared_ptr<Wakeup>& wakeup) {
  {
    std::lock_guard guard(lock_);
    if (!permit_) {
      waiter_ = wakeup;
      std::weak_ptr<Notify> self = weak_from_this();
      return Subscription([self, raw = wakeup.get()] {
        auto n = self.lock();
        if (!n) return;
        std::lock_guard g(n->lock_);
        if (n->waiter_.get() == raw) n->waiter_.reset();
      });
    }
    permit_ = false;
  }
  wakeup->wake();
  return {};
}

}  // namespace quolla::net
