#pragma once
// Wake-ups between threads and coroutines: a one-shot Wakeup that one coroutine waits on and
// any source may end, and Notify, a signal that stores at most one permit.
#include <functional>
#include <memory>
#include <mutex>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

namespace quolla::net {

// Ends one wait. wake() may be called from any thread, any number of times; the wait ends at
// the first call, or at once when a call came before the wait.
class Wakeup {
 public:
  explicit Wakeup(const asio::any_io_executor& executor);
  void wake();
  asio::awaitable<void> wait();
  asio::any_io_executor executor() { return channel_.get_executor(); }

 private:
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel_;
};

// A registration of a Wakeup with a source; dropping it withdraws the registration.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }
  void reset() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }

 private:
  std::function<void()> cancel_;
};

// A wake-up signal with one stored permit: a notify while nobody waits is kept and ends the
// next wait at once; several before that wait count as one.
class Notify : public std::enable_shared_from_this<Notify> {
 public:
  void notify();
  // Wakes the wakeup at the next notify, taking the permit; at once when a permit is stored.
  Subscription subscribe(const std::shared_ptr<Wakeup>& wakeup);

 private:
  std::mutex lock_;
  bool permit_ = false;
  std::shared_ptr<Wakeup> waiter_;
};

}  // namespace quolla::net
