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

// What a delivered message weighs: its encoded bytes plus about what the inbox holds per item,
// so that many tiny messages count as much as the memory they take.
inline constexpr std::size_t kBacklogItemWeight = 256;
// The reader stops once its session's undelivered messages weigh more than this (about 1,000
// small messages, or one large one), and resumes once they weigh half of it.
inline constexpr std::uint64_t kBacklogLimit = 256 * 1024;
inline constexpr std::uint64_t kBacklogResume = kBacklogLimit / 2;

class Backlog {
 public:
  void add(std::uint64_t weight) { weight_.fetch_add(weight, std::memory_order_relaxed); }
  // Wakes a waiting reader only when the backlog falls to the resume level, so the usual
  // release is one atomic subtraction.
  void remove(std::uint64_t weight) {
    const auto before = weight_.fetch_sub(weight, std::memory_order_acq_rel);
    if (before > kBacklogResume && before - weight <= kBacklogResume) resumed_->notify();
  }
  bool over_limit() const { return weight_.load(std::memory_order_acquire) > kBacklogLimit; }
  bool above_resume() const { return weight_.load(std::memory_order_acquire) > kBacklogResume; }
  std::uint64_t weight() const { return weight_.load(std::memory_order_relaxed); }
  const std::shared_ptr<Notify>& resumed() const { return resumed_; }

 private:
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
