#pragma once
// Queues between tasks. Producers may live on any thread; the one consumer is a coroutine on an
// io_context. An unbounded queue's push never waits; a bounded queue offers a non-waiting try and
// a send that waits for a free place. Both fail once the receiver is gone or closed, and the
// receiver sees "closed" once every sender is gone (or it closed itself) and the queue is empty.
// A send waiting on a full queue is woken once the queue has drained to half its capacity, so a
// producer faster than its consumer refills it in runs instead of being woken (a system call on
// the consumer's thread) for every item taken.
//
// Waiting is done on a steady_timer that never expires by itself and is cancelled to wake its
// waiter. Every touch of such a timer happens under the queue's mutex (the wait is started inside
// the initiation, under the lock), so a wake-up can never fall between a check and a wait. Each
// timer lives in the waiting coroutine's frame, so the io_context owns every pending wait and can
// destroy it at shutdown like any other operation, and a queue may outlive its io_context.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <tl/expected.hpp>

#include "quolla-core/async/wake.hpp"

namespace quolla::net {

enum class TrySend { sent, full, closed };

namespace detail {

struct Waker {
  explicit Waker(const asio::any_io_executor& ex) : timer(ex, asio::steady_timer::time_point::max()) {}
  asio::steady_timer timer;
};

template <class T> struct QueueState {
  explicit QueueState(std::size_t cap) : capacity(cap) {}

  std::mutex mutex;
  std::deque<T> items;
  const std::size_t capacity;  // 0: unbounded
  std::size_t senders = 1;
  bool receiver_closed = false;
  Waker* receiver_waiting = nullptr;
  std::shared_ptr<Wakeup> watcher;  // woken as well, for a receiver that waits on several queues
  std::vector<Waker*> senders_waiting;

  // All under the mutex.
  bool ended() const { return receiver_closed || senders == 0; }
  bool full() const { return capacity != 0 && items.size() >= capacity; }
  void wake_receiver() {
    if (watcher) watcher->wake();
    if (receiver_waiting) receiver_waiting->timer.cancel();
    receiver_waiting = nullptr;
  }
  void wake_senders() {
    for (Waker* w : senders_waiting) w->timer.cancel();
    senders_waiting.clear();
  }
  void forget(Waker* w) {
    if (receiver_waiting == w) receiver_waiting = nullptr;
    std::erase(senders_waiting, w);
  }
};

// Waits until ready() holds, evaluated under the lock; if it does not hold yet, the waiter's waker
// is registered with register_waiter() in the same critical section. The waker lives in this
// frame, so a frame destroyed with its io_context takes its registration with it. Throws
// operation_aborted when the awaiting coroutine was cancelled.
template <class T, class Ready, class Register>
asio::awaitable<void> wait_on(QueueState<T>& state, Ready ready, Register register_waiter) {
  Waker waker(co_await asio::this_coro::executor);
  struct Unregister {
    QueueState<T>& s;
    Waker* w;
    ~Unregister() {
      std::lock_guard lock(s.mutex);
      s.forget(w);
    }
  } unregister{state, &waker};
  // A wake-up arrives as operation_aborted; only the coroutine's cancellation state tells a real
  // cancellation apart.
  asio::error_code ignored;
  auto token = asio::redirect_error(asio::use_awaitable, ignored);
  co_await asio::async_initiate<decltype(token), void(asio::error_code)>(
      [&](auto handler) {
        std::lock_guard lock(state.mutex);
        if (ready()) {
          waker.timer.expires_at(asio::steady_timer::time_point::min());
        } else {
          register_waiter(&waker);
        }
        waker.timer.async_wait(std::move(handler));
      },
      token);
  auto cs = co_await asio::this_coro::cancellation_state;
  if (cs.cancelled() != asio::cancellation_type::none) throw asio::system_error(asio::error::operation_aborted);
}

template <class T> class SenderBase {
 public:
  SenderBase(const SenderBase& o) : state_(o.state_) { attach(); }
  SenderBase(SenderBase&& o) noexcept : state_(std::move(o.state_)) {}
  SenderBase& operator=(SenderBase o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~SenderBase() { detach(); }

  explicit SenderBase(std::shared_ptr<QueueState<T>> s) : state_(std::move(s)) {}

 protected:
  std::shared_ptr<QueueState<T>> state_;

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->wake_receiver();
  }
};

}  // namespace detail

template <class T> class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::QueueState<T>> s) : state_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      shut();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~Receiver() { shut(); }

  // An item if one is waiting; never waits.
  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->items.empty()) return std::nullopt;
    std::optional<T> item(std::move(state_->items.front()));
    state_->items.pop_front();
    if (state_->items.size() <= state_->capacity / 2) state_->wake_senders();
    return item;
  }

  // Moves up to max waiting items to the end of out, under one lock for all of them; false once
  // no item will ever arrive (see closed()).
  bool take_into(std::vector<T>& out, std::size_t max) {
    std::lock_guard lock(state_->mutex);
    const std::size_t n = std::min(max, state_->items.size());
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(std::move(state_->items.front()));
      state_->items.pop_front();
    }
    if (n > 0 && state_->items.size() <= state_->capacity / 2) state_->wake_senders();
    return !(state_->ended() && state_->items.empty());
  }

  // True once no item will ever arrive: closed (by the receiver or by every sender going away)
  // and empty.
  bool closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended() && state_->items.empty();
  }

  // Refuses further items; those already queued can still be received.
  void close() {
    std::lock_guard lock(state_->mutex);
    state_->receiver_closed = true;
    state_->wake_senders();
  }

  // Wakes `watcher` at every later arrival and when the queue closes, so that one coroutine can
  // serve several queues with a single wait.
  void wake_on_arrival(std::shared_ptr<Wakeup> watcher) {
    std::lock_guard lock(state_->mutex);
    state_->watcher = std::move(watcher);
  }

  // Waits until an item is waiting or the queue is closed, without taking the item, so that a
  // coroutine can wait on several queues at once and lose nothing when the other one wins.
  asio::awaitable<void> wait_ready() {
    auto& s = *state_;
    co_await detail::wait_on(
        s, [&s] { return !s.items.empty() || s.ended(); }, [&s](detail::Waker* w) { s.receiver_waiting = w; });
  }

  // The next item, or none once the queue is closed and empty.
  asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      if (auto item = try_receive()) co_return item;
      if (closed()) co_return std::nullopt;
      co_await wait_ready();
    }
  }

 private:
  void shut() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_closed = true;
      state_->receiver_waiting = nullptr;
      state_->watcher.reset();  // it may belong to a runtime that is going away with this receiver
      state_->wake_senders();
      dropped.swap(state_->items);
    }
    // Items are destroyed outside the lock: they may own sockets or other queues' senders.
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

template <class T> class UnboundedSender : public detail::SenderBase<T> {
 public:
  using detail::SenderBase<T>::SenderBase;

  // Queues the item without waiting. False (the item dropped) once the receiver is gone or closed.
  bool push(T item) const {
    auto& s = *this->state_;
    std::lock_guard lock(s.mutex);
    if (s.receiver_closed) return false;
    s.items.push_back(std::move(item));
    s.wake_receiver();
    return true;
  }

  // Queues every one of items in order with a single wake-up of the receiver, and empties items
  // (the items dropped once the receiver is gone or closed, and false).
  bool push_all(std::vector<T>& items) const {
    auto& s = *this->state_;
    std::unique_lock lock(s.mutex);
    const bool open = !s.receiver_closed;
    if (open) {
      for (auto& item : items) s.items.push_back(std::move(item));
      s.wake_receiver();
    }
    lock.unlock();
    items.clear();
    return open;
  }
};

template <class T> class BoundedSender : public detail::SenderBase<T> {
 public:
  using detail::SenderBase<T>::SenderBase;

  // Queues the item if a place is free. The item is moved from only when it was sent.
  TrySend try_send(T&& item) const {
    auto& s = *this->state_;
    std::lock_guard lock(s.mutex);
    if (s.receiver_closed) return TrySend::closed;
    if (s.full()) return TrySend::full;
    s.items.push_back(std::move(item));
    s.wake_receiver();
    return TrySend::sent;
  }

  // Queues all the items, in order, if there are places for all of them, else none. They are
  // moved from only when they were sent.
  TrySend try_send_all(std::span<T> items) const {
    auto& s = *this->state_;
    std::lock_guard lock(s.mutex);
    if (s.receiver_closed) return TrySend::closed;
    if (s.items.size() + items.size() > s.capacity) return TrySend::full;
    for (auto& item : items) s.items.push_back(std::move(item));
    s.wake_receiver();
    return TrySend::sent;
  }

  // Waits for a free place (once the queue was full, until half of it is free). Fails, handing
  // the item back, once the receiver is gone or closed.
  // Build the item in a statement of its own: g++ 12 destroys a temporary twice when it is
  // converted into the argument inside a co_await expression (send(Chunk{...}) frees twice).
  asio::awaitable<tl::expected<void, T>> send(T item) const {
    for (;;) {
      switch (try_send(std::move(item))) {
        case TrySend::sent: co_return tl::expected<void, T>{};
        case TrySend::closed: co_return tl::unexpected<T>(std::move(item));
        case TrySend::full: break;
      }
      auto& s = *this->state_;
      co_await detail::wait_on(
          s, [&s] { return !s.full() || s.receiver_closed; },
          [&s](detail::Waker* w) { s.senders_waiting.push_back(w); });
    }
  }
};

template <class T> std::pair<UnboundedSender<T>, Receiver<T>> make_unbounded() {
  auto state = std::make_shared<detail::QueueState<T>>(0);
  return {UnboundedSender<T>(state), Receiver<T>(state)};
}

template <class T> std::pair<BoundedSender<T>, Receiver<T>> make_bounded(std::size_t capacity) {
  auto state = std::make_shared<detail::QueueState<T>>(std::max<std::size_t>(capacity, 1));
  return {BoundedSender<T>(state), Receiver<T>(state)};
}

}  // namespace quolla::net
