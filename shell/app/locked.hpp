#pragma once
// A value behind its own lock, read, written or swapped in one step, so that no caller can hold
// two such locks at once.
#include <mutex>
#include <utility>

namespace quolla::app {

template <class T> class Locked {
 public:
  explicit Locked(T value = {}) : value_(std::move(value)) {}
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Runs f on the value under the lock; f must not take another lock.
  template <class F> auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }
  T take() {
    return with([](T& v) { return std::exchange(v, T{}); });
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace quolla::app
