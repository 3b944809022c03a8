#pragma once
// A deterministic clipboard for tests: one instance is one computer's clipboard, holding each
// format apart (text, HTML, RTF, image, file list). A test plays other programs copying to it and
// reads back what the program wrote. Every change, the program's own writes included, calls each
// watcher once, synchronously on the writer's thread, as a system clipboard listener would.
// Images are kept as the PNG bytes they were copied as and decoded with the image codec on every
// read and write, so that their hash is the pixels' content_hash, as on a real clipboard.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quolla-core/clipboard/backend.hpp"

namespace quolla::sim {

class SimClipboard final : public clipboard::ClipboardBackend {
 public:
  // What the clipboard holds, format by format.
  struct Formats {
    std::optional<std::string> text{};
    std::optional<std::string> html{};
    std::optional<std::string> rtf{};
    std::optional<SharedBytes> image{};
    std::vector<std::string> files{};  // entries as the system lists them
    bool operator==(const Formats&) const = default;
  };

  // Another program replaces the clipboard's contents.
  void copy(Formats formats);
  Formats contents() const;
  // While unavailable (another program holds the clipboard open) reads and writes fail with
  // kClipboardUnavailable.
  void set_available(bool available);
  // How many reads the program made so far.
  std::size_t reads() const;

  Result<std::optional<clipboard::ClipSnapshot>> read_contents(bool want_image) override;
  Result<std::optional<std::uint64_t>> write_clipboard(const clipboard::ClipSnapshot& snapshot) override;
  Result<> write_clipboard_files(const std::vector<std::filesystem::path>& paths) override;
  void watch_clipboard(clipboard::ClipboardChangeCallback on_change) override;

 private:
  // Replaces the contents and calls the watchers, outside the lock.
  void replace(Formats formats, std::unique_lock<std::mutex> lock);

  mutable std::mutex mutex_;
  Formats formats_;
  bool available_ = true;
  std::size_t reads_ = 0;
  std::vector<clipboard::ClipboardChangeCallback> watchers_;
};

}  // namespace quolla::sim
