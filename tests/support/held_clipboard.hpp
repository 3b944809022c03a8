#pragma once
// A clipboard that passes every call on to another, whose next write can be held at its start:
// a write slowed as a large picture's is while it decodes, so that a test sees the order of
// writes the program keeps rather than the luck of its threads.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "quolla-core/clipboard/backend.hpp"

namespace quolla::test {

class HeldClipboard final : public clipboard::ClipboardBackend {
 public:
  explicit HeldClipboard(std::shared_ptr<clipboard::ClipboardBackend> inner) : inner_(std::move(inner)) {}

  // The next write, of content or of files, waits at its start until release().
  void hold_next_write();
  // Waits until the held write has started; false after the time-out.
  bool wait_held(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Lets the held write go on (and holds none that has not started yet).
  void release();
  // Writes finished so far, and reads that started and finished since the last of them.
  std::size_t writes() const;
  std::size_t reads_since_write() const;

  Result<std::optional<clipboard::ClipSnapshot>> read_contents(bool want_image) override;
  Result<std::optional<std::uint64_t>> write_clipboard(const clipboard::ClipSnapshot& snapshot) override;
  Result<> write_clipboard_files(const std::vector<std::filesystem::path>& paths) override;
  void watch_clipboard(clipboard::ClipboardChangeCallback on_change) override;

 private:
  // Runs a write, held first when it is the one to hold.
  template <class Write> auto write(Write call);

  std::shared_ptr<clipboard::ClipboardBackend> inner_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_next_ = false;
  bool holding_ = false;
  std::size_t writes_ = 0;
  std::size_t reads_since_write_ = 0;
};

}  // namespace quolla::test
