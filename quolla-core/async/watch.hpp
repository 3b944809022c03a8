#pragma once
// A single-value channel with versions: one sending end publishes, receiving ends read the
// current value under a short read lock and can wait until a newer one is published. Dropping
// the sending end closes the channel.
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "quolla-core/async/wake.hpp"

namespace quolla::net {

namespace detail {

template <class T> struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}
  std::shared_mutex lock;  // guards value, version and closed
  T value;
  std::uint64_t version = 0;
  bool closed = false;
  std::mutex waiters_lock;
  std::vector<std::shared_ptr<Wakeup>> waiters;

  void wake_all() {
    std::vector<std::shared_ptr<Wakeup>> woken;
    {
      std::lock_guard g(waiters_lock);
      woken.swap(waiters);
    }
    for (auto& w : woken) w->wake();
  }
};

}  // namespace detail

template <class T> class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {
    std::shared_lock g(state_->lock);
    seen_ = state_->version;
  }

  // A copy of the current value.
  T borrow() const {
    std::shared_lock g(state_->lock);
    return state_->value;
  }
  // A copy of the current value, whose version this receiver now counts as seen.
  T borrow_and_mark() {
    std::shared_lock g(state_->lock);
    seen_ = state_->version;
    return state_->value;
  }
  bool has_changed() const {
    std::shared_lock g(state_->lock);
    return state_->version != seen_;
  }
  bool is_closed() const {
    std::shared_lock g(state_->lock);
    return state_->closed;
  }
  // Wakes the wakeup at the next publication or when the channel closes; at once when a value
  // newer than the one seen is already there or the channel is closed.
  Subscription subscribe(const std::shared_ptr<Wakeup>& wakeup) const {
    {
      std::shared_lock g(state_->lock);
      if (state_->closed || state_->version != seen_) {
        wakeup->wake();
        return {};
      }
      // Registered while the value lock is held, so a publication cannot slip in between.
      std::lock_guard w(state_->waiters_lock);
      state_->waiters.push_back(wakeup);
    }
    std::weak_ptr<detail::WatchState<T>> weak = state_;
    return Subscription([weak, raw = wakeup.get()] {
      auto s = weak.lock();
      if (!s) return;
      std::lock_guard w(s->waiters_lock);
      std::erase_if(s->waiters, [raw](const auto& p) { return p.get() == raw; });
    });
  }

 private:
  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

template <class T> class WatchSender {
 public:
  explicit WatchSender(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~WatchSender() { close(); }

  // Changes the value under the write lock, raises the version and wakes every waiting receiver.
  template <class F> void modify(F&& change) {
    {
      std::unique_lock g(state_->lock);
      change(state_->value);
      ++state_->version;
    }
    state_->wake_all();
  }
  T borrow() const {
    std::shared_lock g(state_->lock);
    return state_->value;
  }
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }

 private:
  void close() {
    if (!state_) return;
    {
      std::unique_lock g(state_->lock);
      state_->closed = true;
    }
    state_->wake_all();
  }
  std::shared_ptr<detail::WatchState<T>> state_;
};

}  // namespace quolla::net
