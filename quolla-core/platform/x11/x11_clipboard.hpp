#pragma once
// The clipboard of an X11 desktop: the CLIPBOARD selection with the targets other programs use
// (UTF8_STRING and text/plain, text/html, text/rtf, image/png, text/uri-list for files).
// Writes hand the data to the owner thread, which serves it until another program takes the
// clipboard; reads ask the current owner over a connection of their own, with time-outs.
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quolla-core/clipboard/backend.hpp"
#include "quolla-core/platform/x11/selection_owner.hpp"

namespace quolla::x11 {

class X11Clipboard final : public clipboard::ClipboardBackend {
 public:
  // display_name empty: $DISPLAY.
  static Result<std::shared_ptr<X11Clipboard>> open(std::string display_name);

  Result<std::optional<clipboard::ClipSnapshot>> read_contents(bool want_image) override;
  Result<std::optional<std::uint64_t>> write_clipboard(const clipboard::ClipSnapshot& snapshot) override;
  Result<> write_clipboard_files(const std::vector<std::filesystem::path>& paths) override;
  void watch_clipboard(clipboard::ClipboardChangeCallback on_change) override;

 private:
  X11Clipboard(std::string display_name, std::unique_ptr<SelectionOwner> owner)
      : display_name_(std::move(display_name)), owner_(std::move(owner)) {}
  // The hash of a picture this program wrote lately, when the PNG is one of those.
  std::optional<std::uint64_t> written_hash(const std::string& png);

  std::string display_name_;
  std::unique_ptr<SelectionOwner> owner_;
  // The pictures of the last two writes with their hashes. Reading its own write back is not a
  // new copy: the picture, which a small PNG can make tens of megapixels, is decoded once, on
  // the write. Two, so that a read that fetched the previous picture just before a newer write
  // still finds it.
  struct Written {
    std::shared_ptr<const std::string> png;
    std::uint64_t hash = 0;
  };
  std::mutex written_lock_;
  std::array<Written, 2> written_;
};

// The clipboard backend for this desktop: X11's when $DISPLAY names a display that opens,
// otherwise one that holds nothing.
std::shared_ptr<clipboard::ClipboardBackend> create_clipboard_backend();

}  // namespace quolla::x11
