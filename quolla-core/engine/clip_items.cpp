/*
 * Moves clipboard content between snapshots and protocol items and fingerprints it with
 * SipHasher13. filter_snapshot copies into a fresh snapshot only what the settings allow, then
 * clip_items turns each present field into one item. snapshot_from_items reverses that.
 * clip_fingerprint hashes a tag and one kind of content, so equal content on this computer gives
 * equal values.
 */
#include "quolla-core/engine/clip_items.hpp"

#include "quolla-core/clipboard/siphash.hpp"
#include "quolla-core/sys/path_text.hpp"

namespace quolla::engine {
namespace {

// 1u << 20 is 1,048,576. The limit below is widened to 64 bits before the multiply, so 4096 MB
// gives 4,294,967,296 without wrapping.
constexpr std::uint64_t kMiB = 1u << 20;

// The 0xFF after each word ends it, so the words "ab","c" hash as ab FF c FF and "a","bc" as a FF
// bc FF, which differ.
void put_word(SipHasher13& h, std::string_view word) {
  h.write(word);
  h.write_u8(0xFF);
}

std::optional<std::string> unless_empty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

std::optional<std::vector<protocol::ClipItem>> filter_snapshot(const config::Clipboard& settings,
                                                               clipboard::ClipSnapshot snapshot) {
  clipboard::ClipSnapshot kept;
  // Text, HTML and RTF are kept only when no files were copied; an image is checked whatever the
  // files.
  if (snapshot.files.empty()) {
    if (settings.text) kept.text = std::move(snapshot.text);
    if (settings.rich_text) {
      kept.html = std::move(snapshot.html);
      kept.rtf = std::move(snapshot.rtf);
    }
  }
  if (settings.images && snapshot.image && snapshot.image->size() <= std::uint64_t{settings.max_image_mb} * kMiB)
    kept.image = std::move(snapshot.image);
  // Files are never moved into kept, so a snapshot holding only files ends here with nullopt.
  if (!kept.text && !kept.html && !kept.rtf && !kept.image) return std::nullopt;
  return clip_items(std::move(kept));
}

std::vector<protocol::ClipItem> clip_items(clipboard::ClipSnapshot snapshot) {
  std::vector<protocol::ClipItem> items;
  if (snapshot.text) items.emplace_back(protocol::Text{std::move(*snapshot.text)});
  if (snapshot.html) items.emplace_back(protocol::Html{std::move(*snapshot.html)});
  if (snapshot.rtf) items.emplace_back(protocol::Rtf{std::move(*snapshot.rtf)});
  if (snapshot.image) items.emplace_back(protocol::Image{std::move(*snapshot.image)});
  return items;
}

clipboard::ClipSnapshot snapshot_from_items(std::vector<protocol::ClipItem> items) {
  clipboard::ClipSnapshot snapshot;
  for (auto& item : items) {
    std::visit(
        [&](auto& i) {
          using I = std::decay_t<decltype(i)>;
          // Empty text, HTML or RTF becomes absent, but an image is moved as it is, even when
          // empty.
          if constexpr (std::is_same_v<I, protocol::Text>) snapshot.text = unless_empty(std::move(i.text));
          else if constexpr (std::is_same_v<I, protocol::Html>) snapshot.html = unless_empty(std::move(i.html));
          else if constexpr (std::is_same_v<I, protocol::Rtf>) snapshot.rtf = unless_empty(std::move(i.rtf));
          else snapshot.image = std::move(i.png);
        },
        item);
  }
  return snapshot;
}

std::uint64_t clip_fingerprint(const clipboard::ClipSnapshot& snapshot) {
  SipHasher13 h;
  // One branch is chosen, in the order files, text, image hash, HTML. A snapshot with both text
  // and HTML hashes only the text.
  if (!snapshot.files.empty()) {
    put_word(h, "files");
    // The path count goes in before the paths, so lists of different lengths start apart.
    h.write_u64(snapshot.files.size());
    // Components only, so that the separators between them do not count.
    for (const auto& path : snapshot.files) {
      for (const auto& part : path) put_word(h, sys::path_utf8(part));
      h.write_u8(0xFE);  // ends one path, so that a/b, c differs from a, b/c
    }
  } else if (snapshot.text) {
    put_word(h, "text");
    put_word(h, *snapshot.text);
  } else if (snapshot.image_hash) {
    put_word(h, "image");
    h.write_u64(*snapshot.image_hash);
  } else if (snapshot.html) {
    put_word(h, "html");
    put_word(h, *snapshot.html);
  } else {
    put_word(h, "empty");
  }
  return h.finish();
}

}  // namespace quolla::engine
