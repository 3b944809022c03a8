#include "quolla-core/platform/windows/windows_clipboard.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "quolla-core/clipboard/content_hash.hpp"
#include "quolla-core/clipboard/file_list.hpp"
#include "quolla-core/clipboard/png_signature.hpp"
#include "quolla-core/platform/windows/bitmap_formats.hpp"
#include "quolla-core/platform/windows/html_format.hpp"
#include "quolla-core/platform/windows/thread_name.hpp"
#include "quolla-core/sys/wide_windows.hpp"
#include "quolla-core/text.hpp"

namespace quolla::windows {
namespace {

using clipboard::ClipSnapshot;

struct Formats {
  UINT html = RegisterClipboardFormatW(L"HTML Format");
  UINT rtf = RegisterClipboardFormatW(L"Rich Text Format");
  UINT png = RegisterClipboardFormatW(L"PNG");
};

const Formats& formats() {
  static const Formats f;
  return f;
}

// A hidden message-only window of the calling thread. Its class is registered by the first
// call; registering it again fails harmlessly.
HWND message_window(const wchar_t* class_name, WNDPROC proc, void* param) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = module;
  wc.lpszClassName = class_name;
  RegisterClassW(&wc);
  return CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, param);
}

// The clipboard's owner while it is open.
HWND create_owner_window() { return message_window(L"QuollaClipboardOwner", DefWindowProcW, nullptr); }

// The clipboard, open for one operation. Another program may hold it open for a moment:
// five attempts 30 ms apart, about 150 ms in all.
class ClipboardContext {
 public:
  static std::unique_ptr<ClipboardContext> open() {
    HWND owner = create_owner_window();
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (OpenClipboard(owner)) return std::unique_ptr<ClipboardContext>(new ClipboardContext(owner));
      Sleep(30);
    }
    if (owner) DestroyWindow(owner);
    return nullptr;
  }
  ~ClipboardContext() {
    CloseClipboard();
    if (owner_) DestroyWindow(owner_);
  }
  ClipboardContext(const ClipboardContext&) = delete;
  ClipboardContext& operator=(const ClipboardContext&) = delete;

 private:
  explicit ClipboardContext(HWND owner) : owner_(owner) {}
  HWND owner_;
};

Error clipboard_error() { return last_os_error(); }

// A copy of one format's data, taken while the clipboard is open; none when absent, an error when
// it is offered but its data cannot be had (an owner that renders on request did not, the memory
// does not lock).
Result<std::optional<Bytes>> offered_bytes(UINT format) {
  if (!IsClipboardFormatAvailable(format)) return std::nullopt;
  SetLastError(ERROR_SUCCESS);
  HANDLE handle = GetClipboardData(format);
  // An owner that renders nothing on request leaves no system error behind.
  if (!handle) return fail(GetLastError() ? clipboard_error().message : "its owner did not provide it");
  const auto* data = static_cast<const std::uint8_t*>(GlobalLock(handle));
  if (!data) return tl::unexpected(clipboard_error());
  Bytes copy(data, data + GlobalSize(handle));
  GlobalUnlock(handle);
  return copy;
}

// The same, a format whose data cannot be had taken as absent.
std::optional<Bytes> clipboard_bytes(UINT format) { return offered_bytes(format).value_or(std::nullopt); }

// Text formats end at their terminator, which may come before the end of the memory block.
std::string_view until_nul(const Bytes& bytes) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return s.substr(0, s.find('\0'));
}

std::optional<std::string> non_empty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<std::string> unicode_text(const Bytes& bytes) {
  std::wstring_view s(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  return non_empty(sys::to_utf8(s.substr(0, s.find(L'\0'))));
}

// What the clipboard holds, copied while it is open; decoding happens after it is closed.
struct RawContents {
  std::vector<std::filesystem::path> files;
  std::optional<Bytes> text, html, rtf, png, dib;
};

// Fails when a file list is offered but cannot be had; any other kind is then only left out.
Result<RawContents> copy_contents(bool want_image) {
  RawContents raw;
  auto list = offered_bytes(CF_HDROP);
  if (!list) return tl::unexpected(clipboard::unreadable_file_list(list.error().message));
  if (*list) {
    for (const auto& entry : drop_file_entries(**list)) {
      if (auto path = clipboard::clipboard_file_path(sys::to_utf8(entry))) raw.files.push_back(*path);
    }
  }
  raw.text = clipboard_bytes(CF_UNICODETEXT);
  raw.html = clipboard_bytes(formats().html);
  raw.rtf = clipboard_bytes(formats().rtf);
  // Files and a picture together are files: the picture is usually their preview.
  if (want_image && raw.files.empty()) {
    raw.png = clipboard_bytes(formats().png);
    if (!raw.png) raw.dib = clipboard_bytes(CF_DIB);
  }
  return raw;
}

std::optional<clipboard::Picture> picture_of(const RawContents& raw) {
  if (raw.png) {
    if (auto picture = clipboard::decode_image(*raw.png)) return std::move(*picture);
  }
  if (raw.dib) {
    if (auto picture = decode_dib(*raw.dib)) return std::move(*picture);
  }
  return std::nullopt;
}

// Hands one format's data to the clipboard, which then owns the memory.
Result<void> set_data(UINT format, std::span<const std::uint8_t> bytes) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!memory) return tl::unexpected(clipboard_error());
  if (void* p = GlobalLock(memory)) {
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(memory);
  }
  if (!SetClipboardData(format, memory)) {
    auto error = clipboard_error();
    GlobalFree(memory);
    return tl::unexpected(std::move(error));
  }
  return {};
}

// Text formats with their terminator.
Bytes with_nul(std::string_view s) {
  Bytes out(s.begin(), s.end());
  out.push_back(0);
  return out;
}

Bytes unicode_bytes(std::string_view utf8) {
  std::wstring wide = sys::to_wide(utf8);
  wide.push_back(L'\0');
  const auto* p = reinterpret_cast<const std::uint8_t*>(wide.data());
  return Bytes(p, p + wide.size() * sizeof(wchar_t));
}

// The listener window: every clipboard update reaches it as WM_CLIPBOARDUPDATE.

LRESULT CALLBACK listener_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_CLIPBOARDUPDATE) {
    const auto* on_change = reinterpret_cast<const clipboard::ClipboardChangeCallback*>(
        GetWindowLongPtrW(window, GWLP_USERDATA));
    if (on_change && *on_change) (*on_change)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void clipboard_thread_main(clipboard::ClipboardChangeCallback on_change) {
  name_this_thread(L"quolla-clipboard");
  HWND window = message_window(L"QuollaClipboardListener", listener_proc, &on_change);
  if (!window) return;
  if (!AddClipboardFormatListener(window)) {
    DestroyWindow(window);
    return;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  RemoveClipboardFormatListener(window);
  DestroyWindow(window);
}

class WindowsClipboard final : public clipboard::ClipboardBackend {
 public:
  Result<std::optional<ClipSnapshot>> read_contents(bool want_image) override {
    RawContents raw;
    {
      auto context = ClipboardContext::open();
      if (!context) return fail(std::string(clipboard::kClipboardUnavailable));
      auto copied = copy_contents(want_image);
      if (!copied) return tl::unexpected(copied.error());
      raw = std::move(*copied);
    }
    ClipSnapshot snapshot;
    snapshot.files = std::move(raw.files);
    if (raw.text) snapshot.text = unicode_text(*raw.text);
    if (raw.html) {
      if (auto fragment = html_fragment(until_nul(*raw.html))) snapshot.html = non_empty(text::utf8_lossy(*fragment));
    }
    // Peers take text as UTF-8 only; stray 8-bit bytes in RTF become U+FFFD.
    if (raw.rtf) snapshot.rtf = non_empty(text::utf8_lossy(until_nul(*raw.rtf)));
    if (auto picture = picture_of(raw)) {
      snapshot.image_hash = clipboard::hash_image(*picture);
      if (auto png = clipboard::encode_png(*picture)) snapshot.image = std::move(*png);
    }
    if (snapshot.files.empty() && !snapshot.text && !snapshot.html && !snapshot.rtf && !snapshot.image)
      return std::nullopt;
    return std::optional(std::move(snapshot));
  }

  Result<std::optional<std::uint64_t>> write_clipboard(const ClipSnapshot& snapshot) override {
    std::vector<std::pair<UINT, Bytes>> items;
    if (snapshot.text) items.emplace_back(CF_UNICODETEXT, unicode_bytes(*snapshot.text));
    if (snapshot.html) items.emplace_back(formats().html, with_nul(html_format(*snapshot.html)));
    if (snapshot.rtf) items.emplace_back(formats().rtf, with_nul(*snapshot.rtf));
    std::optional<std::uint64_t> hash;
    if (snapshot.image) {
      // Decoded before the clipboard is opened: a picture that does not decode changes nothing,
      // and other programs are not kept waiting while it decodes.
      auto picture = clipboard::decode_image(*snapshot.image);
      if (!picture) return tl::unexpected(picture.error());
      hash = clipboard::hash_image(*picture);
      if (clipboard::is_png(*snapshot.image)) {
        items.emplace_back(formats().png, snapshot.image->to_vector());
      } else if (auto png = clipboard::encode_png(*picture)) {
        items.emplace_back(formats().png, std::move(*png));
      }
      // Programs that know no PNG read the bitmap.
      items.emplace_back(CF_DIB, encode_dib(*picture));
    }
    if (items.empty()) return std::optional<std::uint64_t>{};
    auto context = ClipboardContext::open();
    if (!context) return fail(std::string(clipboard::kClipboardUnavailable));
    if (!EmptyClipboard()) return tl::unexpected(clipboard_error());
    for (const auto& [format, bytes] : items) {
      if (auto ok = set_data(format, bytes); !ok) return tl::unexpected(ok.error());
    }
    return hash;
  }

  Result<> write_clipboard_files(const std::vector<std::filesystem::path>& paths) override {
    const Bytes list = drop_files(paths);
    auto context = ClipboardContext::open();
    if (!context) return fail(std::string(clipboard::kClipboardUnavailable));
    if (!EmptyClipboard()) return tl::unexpected(clipboard_error());
    return set_data(CF_HDROP, list);
  }

  void watch_clipboard(clipboard::ClipboardChangeCallback on_change) override {
    try {
      std::thread(clipboard_thread_main, std::move(on_change)).detach();
    } catch (const std::system_error&) {
      // Without a watcher the clipboard is still read and written on request.
    }
  }
};

}  // namespace

std::shared_ptr<clipboard::ClipboardBackend> create_clipboard_backend() { return std::make_shared<WindowsClipboard>(); }

}  // namespace quolla::windows
