/*
 * Wraps another clipboard backend, passing every call through while counting writes and the reads
 * since the last write. A test can make the next write stop before it reaches the inner backend:
 * hold_next_write() arms the hold, wait_held() waits until a write is stopped, and release() lets
 * it go. All three share one mutex and condition variable with the writers.
 */
#include "support/held_clipboard.hpp"

#include <utility>

namespace quolla::test {

void HeldClipboard::hold_next_write() {
  std::lock_guard lock(mutex_);
  hold_next_ = true;
}

bool HeldClipboard::wait_held(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // False when no write reached the hold within the time-out.
  return changed_.wait_for(lock, timeout, [&] { return holding_; });
}

void HeldClipboard::release() {
  std::lock_guard lock(mutex_);
  // Also cancels a hold that was armed but not yet reached by any write.
  hold_next_ = holding_ = false;
  changed_.notify_all();
}

std::size_t HeldClipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::size_t HeldClipboard::reads_since_write() const {
  std::lock_guard lock(mutex_);
  return reads_since_write_;
}

template <class Write> auto HeldClipboard::write(Write call) {
  {
    std::unique_lock lock(mutex_);
    // The flag is cleared as it is read, so only one write is held and the writes after it pass
    // straight through.
    if (std::exchange(hold_next_, false)) {
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !holding_; });
    }
  }
  // The inner call runs without the lock, so reads and release() are not blocked while it runs.
  auto result = call();
  std::lock_guard lock(mutex_);
  ++writes_;
  reads_since_write_ = 0;
  changed_.notify_all();
  return result;
}

Result<std::optional<clipboard::ClipSnapshot>> HeldClipboard::read_contents(bool want_image) {
  std::size_t writes_before = writes();
  auto read = inner_->read_contents(want_image);
  std::lock_guard lock(mutex_);
  // A read that a write ended meanwhile may have seen what was there before it.
  if (writes_ == writes_before) ++reads_since_write_;
  return read;
}

Result<std::optional<std::uint64_t>> HeldClipboard::write_clipboard(const clipboard::ClipSnapshot& snapshot) {
  return write([&] { return inner_->write_clipboard(snapshot); });
}

Result<> HeldClipboard::write_clipboard_files(const std::vector<std::filesystem::path>& paths) {
  return write([&] { return inner_->write_clipboard_files(paths); });
}

void HeldClipboard::watch_clipboard(clipboard::ClipboardChangeCallback on_change) {
  inner_->watch_clipboard(std::move(on_change));
}

}  // namespace quolla::test
