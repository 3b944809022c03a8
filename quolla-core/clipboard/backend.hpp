#pragma once
// The program's only access to the system clipboard: the backend interface and the snapshot a
// read yields. Reads and writes block (they may wait for another program to let go of the
// clipboard), so callers run them on blocking worker threads, never on the engine task.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quolla-core/result.hpp"
#include "quolla-core/shared_bytes.hpp"

namespace quolla::clipboard {

using Bytes = std::vector<std::uint8_t>;

// What the clipboard holds, owning all its data. Empty text, HTML or RTF is stored as absent.
// A snapshot from a read is never wholly empty, and with files it carries no image.
struct ClipSnapshot {
  std::optional<std::uint64_t> image_hash;   // content_hash of the image's pixels
  std::vector<std::filesystem::path> files;  // absolute, in clipboard order
  std::optional<std::string> text;
  std::optional<std::string> html;  // the fragment, without the clipboard format's header
  std::optional<std::string> rtf;
  std::optional<SharedBytes> image;  // PNG, shared with the messages that carry it
  bool operator==(const ClipSnapshot&) const = default;
};

// The error of a write when no clipboard context could be opened.
inline constexpr std::string_view kClipboardUnavailable = "clipboard unavailable";
// The error of a read whose clipboard offers a file list that cannot be had (its owner refused or
// failed to give it), with the reason.
inline Error unreadable_file_list(std::string_view reason) {
  return Error{"the list of copied files couldn't be read: " + std::string(reason)};
}

using ClipboardChangeCallback = std::function<void()>;

class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;

  // What the clipboard holds: nothing when it holds none of files, text, HTML, RTF, image, and an
  // error when it could not be read (another program kept it open, its owner did not answer) or
  // offers a file list that cannot be had: without the list, what the clipboard names is not
  // known. Any other kind that cannot be had is only left out. The image is read only when
  // wanted and no files are present.
  virtual Result<std::optional<ClipSnapshot>> read_contents(bool want_image) = 0;
  // Replaces the clipboard's contents with the snapshot's text, HTML, RTF and image in one
  // operation (files and image_hash are ignored) and returns the image's hash. A snapshot with
  // none of those leaves the clipboard untouched. An image that does not decode fails the write.
  virtual Result<std::optional<std::uint64_t>> write_clipboard(const ClipSnapshot& snapshot) = 0;
  // Replaces the clipboard's contents with a file list.
  virtual Result<> write_clipboard_files(const std::vector<std::filesystem::path>& paths) = 0;
  // Calls on_change once for every change of the clipboard, the program's own writes included,
  // possibly on another thread; it must return quickly. Started once, never stopped.
  virtual void watch_clipboard(ClipboardChangeCallback on_change) = 0;
};

}  // namespace quolla::clipboard
