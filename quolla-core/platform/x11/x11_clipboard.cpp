#include "quolla-core/platform/x11/x11_clipboard.hpp"

#include <algorithm>

#include "quolla-core/clipboard/content_hash.hpp"
#include "quolla-core/clipboard/file_list.hpp"
#include "quolla-core/clipboard/unavailable_clipboard.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/platform/x11/selection_reader.hpp"
#include "quolla-core/sys/system.hpp"
#include "quolla-core/text.hpp"

namespace quolla::x11 {
namespace {

constexpr std::string_view kLog = "quolla_core::platform::x11";
// Past the largest message a peer could be sent; more is never read.
constexpr std::size_t kMaxReadBytes = 128u << 20;
// A whole read, however many targets and pieces, ends within this.
constexpr auto kReadLimit = std::chrono::seconds(30);

constexpr const char* kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"};
constexpr const char* kHtml = "text/html";
constexpr const char* kRtfTargets[] = {"text/rtf", "application/rtf"};
constexpr const char* kPng = "image/png";
constexpr const char* kUriList = "text/uri-list";
constexpr const char* kGnomeFiles = "x-special/gnome-copied-files";

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  for (unsigned char ch : s) {
    if (ch < 0x80) {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
  }
  return out;
}

// Some programs put HTML as UTF-16 with a byte-order mark.
std::string html_text(std::string bytes) {
  const bool le = bytes.starts_with("\xFF\xFE"), be = bytes.starts_with("\xFE\xFF");
  if (!le && !be) return text::utf8_lossy(bytes);
  std::u16string units;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(le ? a | (b << 8) : (a << 8) | b));
  }
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::optional<std::string> unless_empty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}

std::shared_ptr<const std::string> shared(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

}  // namespace

Result<std::shared_ptr<X11Clipboard>> X11Clipboard::open(std::string display_name) {
  auto owner = SelectionOwner::start(display_name);
  if (!owner) return tl::unexpected(owner.error());
  return std::shared_ptr<X11Clipboard>(new X11Clipboard(std::move(display_name), std::move(*owner)));
}

Result<std::optional<clipboard::ClipSnapshot>> X11Clipboard::read_contents(bool want_image) {
  auto c = Connection::open(display_name_);
  if (!c) return tl::unexpected(c.error());
  SelectionReader reader(std::move(*c), std::chrono::steady_clock::now() + kReadLimit, kMaxReadBytes);
  // No owner: nothing copied. An owner that does not say what it holds could not be read.
  if (!reader.has_owner()) return std::nullopt;
  auto targets = reader.targets();
  if (!targets) return fail(std::string(clipboard::kClipboardUnavailable));
  auto offered = [&](const char* name) { return std::find(targets->begin(), targets->end(), name) != targets->end(); };
  // The first of several names that is offered and answers.
  auto first_of = [&](std::initializer_list<const char*> names) -> std::optional<std::string> {
    for (const char* name : names)
      if (offered(name))
        if (auto data = reader.convert(name)) return std::move(*data);
    return std::nullopt;
  };

  clipboard::ClipSnapshot snap;
  if (offered(kUriList)) {
    auto list = reader.convert(kUriList);
    if (!list) return tl::unexpected(clipboard::unreadable_file_list(list.error().message));
    for (const auto& entry : clipboard::uri_list_entries(*list))
      if (auto path = clipboard::clipboard_file_path(entry)) snap.files.push_back(std::move(*path));
  }
  if (auto t = first_of({kTextTargets[0], kTextTargets[1], kTextTargets[2]})) {
    snap.text = text::utf8_lossy(*t);
  } else if (offered("STRING")) {
    if (auto latin1 = reader.convert("STRING")) snap.text = latin1_to_utf8(*latin1);
  }
  snap.text = unless_empty(std::move(snap.text));
  if (offered(kHtml))
    if (auto h = reader.convert(kHtml)) snap.html = unless_empty(html_text(std::move(*h)));
  if (auto r = first_of({kRtfTargets[0], kRtfTargets[1]})) snap.rtf = unless_empty(text::utf8_lossy(*r));
  if (want_image && snap.files.empty() && offered(kPng)) {
    if (auto png = reader.convert(kPng)) {
      // The PNG as the owner gave it, once it proved to decode; its hash is over the pixels.
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png->data()), png->size());
      if (auto known = written_hash(*png)) {
        snap.image_hash = *known;
        snap.image = SharedBytes(clipboard::Bytes(bytes.begin(), bytes.end()));
      } else if (auto picture = clipboard::decode_image(bytes)) {
        snap.image_hash = clipboard::hash_image(*picture);
        snap.image = SharedBytes(clipboard::Bytes(bytes.begin(), bytes.end()));
      } else {
        log::debug(kLog, "clipboard image skipped: {}", picture.error().message);
      }
    }
  }
  if (snap.files.empty() && !snap.text && !snap.html && !snap.rtf && !snap.image) return std::nullopt;
  return std::optional(std::move(snap));
}

Result<std::optional<std::uint64_t>> X11Clipboard::write_clipboard(const clipboard::ClipSnapshot& snapshot) {
  Targets targets;
  if (snapshot.text) {
    auto text = shared(*snapshot.text);
    for (const char* name : kTextTargets) targets[name] = text;
  }
  if (snapshot.html) targets[kHtml] = shared(*snapshot.html);
  if (snapshot.rtf) {
    auto rtf = shared(*snapshot.rtf);
    for (const char* name : kRtfTargets) targets[name] = rtf;
  }
  std::optional<std::uint64_t> hash;
  if (snapshot.image) {
    {
      auto picture = clipboard::decode_image(*snapshot.image);
      if (!picture) return tl::unexpected(picture.error());
      hash = clipboard::hash_image(*picture);
    }  // the pixels go before the clipboard changes and a read may come
    auto png = shared(std::string(snapshot.image->begin(), snapshot.image->end()));
    if (hash) {
      std::lock_guard lock(written_lock_);
      written_[1] = std::exchange(written_[0], Written{png, *hash});
    }
    targets[kPng] = std::move(png);
  }
  if (targets.empty()) return std::nullopt;
  if (auto owned = owner_->own(std::move(targets)); !owned) return tl::unexpected(owned.error());
  return hash;
}

std::optional<std::uint64_t> X11Clipboard::written_hash(const std::string& png) {
  std::lock_guard lock(written_lock_);
  for (const auto& w : written_)
    if (w.png && *w.png == png) return w.hash;
  return std::nullopt;
}

Result<> X11Clipboard::write_clipboard_files(const std::vector<std::filesystem::path>& paths) {
  const std::string list = clipboard::uri_list(paths);
  // File managers read their own form: the action, then one URI a line.
  std::string gnome = "copy";
  for (const auto& entry : clipboard::uri_list_entries(list)) gnome += "\n" + entry;
  return owner_->own(Targets{{kUriList, shared(list)}, {kGnomeFiles, shared(std::move(gnome))}});
}

void X11Clipboard::watch_clipboard(clipboard::ClipboardChangeCallback on_change) {
  owner_->watch(std::move(on_change));
}

std::shared_ptr<clipboard::ClipboardBackend> create_clipboard_backend() {
  if (auto display = sys::env("DISPLAY"); display && !display->empty()) {
    if (auto x11 = X11Clipboard::open(*display)) return *x11;
    else log::warn(kLog, "no clipboard sharing: {}", x11.error().message);
  }
  return std::make_shared<clipboard::UnavailableClipboard>();
}

}  // namespace quolla::x11
