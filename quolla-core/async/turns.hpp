#pragma once
// Turns: one holder at a time across suspension points, the others waiting in the order they
// came. A coroutine that asks while another holds its turn suspends without blocking its thread.
#include <deque>
#include <memory>
#include <mutex>

#include <asio/awaitable.hpp>

#include "quolla-core/async/wake.hpp"

namespace quolla::net {

class Turns {
 public:
  // Held while it lives; going away hands the turn to the next waiter.
  class Turn {
   public:
    Turn(Turn&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (owner_) owner_->pass();
    }

   private:
    friend class Turns;
    explicit Turn(Turns* owner) : owner_(owner) {}
    Turns* owner_;
  };

  // Waits until every earlier turn has ended.
  asio::awaitable<Turn> wait();

 private:
  void pass();

  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::shared_ptr<Wakeup>> waiting_;
};

}  // namespace quolla::net
