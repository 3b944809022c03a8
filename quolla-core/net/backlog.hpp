#pragma once
// Flow control between a session's reader and the engine. Every message the reader hands over
// carries a share of its session's backlog, given back when the engine is done with it; while
// the backlog is over its limit the reader reads nothing more, so a peer that sends faster than
// the engine handles its messages is held back by TCP instead of filling the engine's inbox.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "quolla-core/async/wake.hpp"

namespace quolla::net {

// Two bounds, on what the waiting messages hold and on how many there are: the reader stops once
// its session's undelivered messages hold more than 1 MiB (about sixteen chunks of a file, so a
// disk that stalls for a moment does not stall the stream) or number more than 1,024 (the work a
// flood of small ones queues ahead of other computers' messages), and resumes once both are down
// to half.
inline constexpr std::uint64_t kBacklogBytes = 1024 * 1024;
inline constexpr std::uint64_t kBacklogItems = 1024;

class Backlog {
 public:
  // One message's weight: its bytes in the low bits and a count of one above them, so that both
  // bounds are kept with one atomic addition and one subtraction per message.
  static constexpr std::uint64_t weight_of(std::uint64_t bytes) { return kOneItem | (bytes & kBytesMask); }

  void add(std::uint64_t weight) { weight_.fetch_add(weight, std::memory_order_relaxed); }
  // Wakes a waiting reader only when the backlog falls to the resume level, so the usual
  // release is one atomic subtraction.
  void remove(std::uint64_t weight) {
    const auto before = weight_.fetch_sub(weight, std::memory_order_acq_rel);
    if (above_resume(before) && !above_resume(before - weight)) resumed_->notify();
  }
  bool over_limit() const {
    const auto w = weight_.load(std::memory_order_acquire);
    return bytes(w) > kBacklogBytes || items(w) > kBacklogItems;
  }
  bool above_resume() const { return above_resume(weight_.load(std::memory_order_acquire)); }
  const std::shared_ptr<Notify>& resumed() const { return resumed_; }

 private:
  static constexpr int kItemShift = 40;  // a message is far smaller than 2^40 bytes
  static constexpr std::uint64_t kOneItem = std::uint64_t{1} << kItemShift;
  static constexpr std::uint64_t kBytesMask = kOneItem - 1;
  static std::uint64_t bytes(std::uint64_t w) { return w & kBytesMask; }
  static std::uint64_t items(std::uint64_t w) { return w >> kItemShift; }
  static bool above_resume(std::uint64_t w) { return bytes(w) > kBacklogBytes / 2 || items(w) > kBacklogItems / 2; }

  std::atomic<std::uint64_t> weight_{0};
  std::shared_ptr<Notify> resumed_ = std::make_shared<Notify>();
};

// One message's part of its session's backlog; given back when it goes away.
class BacklogShare {
 public:
  BacklogShare() = default;
  BacklogShare(std::shared_ptr<Backlog> backlog, std::uint64_t weight) : backlog_(std::move(backlog)), weight_(weight) {
    backlog_->add(weight_);
  }
  BacklogShare(BacklogShare&& o) noexcept : backlog_(std::move(o.backlog_)), weight_(o.weight_) {}
  BacklogShare& operator=(BacklogShare&& o) noexcept {
    if (this != &o) {
      release();
      backlog_ = std::move(o.backlog_);
      weight_ = o.weight_;
    }
    return *this;
  }
  ~BacklogShare() { release(); }

 private:
  void release() {
    if (backlog_) std::exchange(backlog_, nullptr)->remove(weight_);
  }
  std::shared_ptr<Backlog> backlog_;
  std::uint64_t weight_ = 0;
};

}  // namespace quolla::net
