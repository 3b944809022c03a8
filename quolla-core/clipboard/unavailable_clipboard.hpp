#pragma once
// The clipboard of a computer that offers none (no desktop session): it always reads empty and
// refuses writes, so the rest of the program runs unchanged.
#include "quolla-core/clipboard/backend.hpp"

namespace quolla::clipboard {

class UnavailableClipboard final : public ClipboardBackend {
 public:
  // No clipboard holds nothing, not a clipboard that could not be read.
  Result<std::optional<ClipSnapshot>> read_contents(bool) override { return std::nullopt; }
  Result<std::optional<std::uint64_t>> write_clipboard(const ClipSnapshot&) override {
    return fail(std::string(kClipboardUnavailable));
  }
  Result<> write_clipboard_files(const std::vector<std::filesystem::path>&) override {
    return fail(std::string(kClipboardUnavailable));
  }
  void watch_clipboard(ClipboardChangeCallback) override {}
};

}  // namespace quolla::clipboard
