/*
 * Serves the backend calls from one mutex-guarded Formats value: reads build a snapshot from it,
 * while program writes and test copies overwrite it through replace. replace takes over the held
 * lock and calls a copy of the watcher list only after unlocking. While the clipboard is
 * unavailable, every read and write fails before touching the contents, but reads are still
 * counted.
 */
#include "quolla-core/platform/sim/sim_clipboard.hpp"

#include "quolla-core/clipboard/content_hash.hpp"
#include "quolla-core/clipboard/file_list.hpp"
#include "quolla-core/text.hpp"

namespace quolla::sim {
namespace {

// The hash of an image's pixels, or the codec's error when it does not decode.
Result<std::optional<std::uint64_t>> image_hash(std::span<const std::uint8_t> image) {
  // Decoding comes first, so a corrupt image yields the codec's error rather than a hash.
  auto picture = clipboard::decode_image(image);
  if (!picture) return tl::unexpected(picture.error());
  return clipboard::hash_image(*picture);
}

// An empty string counts as absent, so a format copied as "" never makes a snapshot non-empty.
std::optional<std::string> unless_empty(const std::optional<std::string>& s) {
  if (s && !s->empty()) return s;
  return std::nullopt;
}

}  // namespace

// The lock is built here and moved into replace, so a test's copy notifies the watchers exactly as
// a program write does.
void SimClipboard::copy(Formats formats) { replace(std::move(formats), std::unique_lock(mutex_)); }

SimClipboard::Formats SimClipboard::contents() const {
  std::lock_guard lock(mutex_);
  return formats_;
}

void SimClipboard::set_available(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

std::size_t SimClipboard::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

Result<std::optional<clipboard::ClipSnapshot>> SimClipboard::read_contents(bool want_image) {
  std::lock_guard lock(mutex_);
  // The count rises before the availability check, so failed reads are counted too.
  ++reads_;
  if (!available_) return fail(std::string(clipboard::kClipboardUnavailable));
  clipboard::ClipSnapshot snap;
  for (const auto& entry : formats_.files) {
    // Entries that clipboard_file_path cannot turn into a path are dropped.
    if (auto path = clipboard::clipboard_file_path(entry)) snap.files.push_back(std::move(*path));
  }
  snap.text = unless_empty(formats_.text);
  snap.html = unless_empty(formats_.html);
  snap.rtf = unless_empty(formats_.rtf);
  // A file list wins over an image; the image is also skipped when the caller does not want it.
  if (want_image && snap.files.empty() && formats_.image) {
    // An image that does not decode is no image, as a failed get would be.
    if (auto hash = image_hash(*formats_.image)) {
      snap.image_hash = *hash;
      snap.image = formats_.image;
    }
  }
  const bool empty = snap.files.empty() && !snap.text && !snap.html && !snap.rtf && !snap.image;
  // For example, contents holding only empty text and an undecodable image read as nothing.
  if (empty) return std::nullopt;
  return std::optional(std::move(snap));
}

Result<std::optional<std::uint64_t>> SimClipboard::write_clipboard(const clipboard::ClipSnapshot& snapshot) {
  std::unique_lock lock(mutex_);
  if (!available_) return fail(std::string(clipboard::kClipboardUnavailable));
  // A snapshot with no text, HTML, RTF or image changes nothing and notifies no one.
  if (!snapshot.text && !snapshot.html && !snapshot.rtf && !snapshot.image) return std::nullopt;
  std::optional<std::uint64_t> hash;
  if (snapshot.image) {
    auto decoded = image_hash(*snapshot.image);
    // A bad image fails the whole write before the contents change.
    if (!decoded) return tl::unexpected(decoded.error());
    hash = *decoded;
  }
  // The write replaces every format, so any earlier file list is cleared.
  replace({snapshot.text, snapshot.html, snapshot.rtf, snapshot.image, {}}, std::move(lock));
  return hash;
}

Result<> SimClipboard::write_clipboard_files(const std::vector<std::filesystem::path>& paths) {
  std::unique_lock lock(mutex_);
  if (!available_) return fail(std::string(clipboard::kClipboardUnavailable));
  Formats formats;
  for (const auto& p : paths) {
    const std::u8string name = p.u8string();
    // Paths are stored as their UTF-8 bytes, with invalid sequences replaced, in the same form
    // read_contents parses back.
    formats.files.push_back(text::utf8_lossy(std::string(name.begin(), name.end())));
  }
  replace(std::move(formats), std::move(lock));
  return {};
}

void SimClipboard::watch_clipboard(clipboard::ClipboardChangeCallback on_change) {
  std::lock_guard lock(mutex_);
  watchers_.push_back(std::move(on_change));
}

void SimClipboard::replace(Formats formats, std::unique_lock<std::mutex> lock) {
  formats_ = std::move(formats);
  // The copy lets a watcher register watchers or write again without deadlocking or invalidating
  // this loop.
  auto watchers = watchers_;
  lock.unlock();
  for (const auto& w : watchers) w();
}

}  // namespace quolla::sim
