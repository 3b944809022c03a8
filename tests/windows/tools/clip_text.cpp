// Another program's side of the Windows clipboard, for tests that run the engine as its own
// process: "clip_text set <text>" copies Unicode text as a plain program does, "clip_text get"
// prints the clipboard's Unicode text as UTF-8 (exit code 1 when it holds none). Plain Win32
// calls, so that the engine's clipboard code is checked against the system's, not against itself.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Another program (the engine's watcher) may hold the clipboard for a moment.
bool open_clipboard(HWND owner) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (OpenClipboard(owner)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int set_text(const wchar_t* text) {
  // EmptyClipboard with no window makes no owner, and SetClipboardData then fails.
  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!owner || !data) return 2;
  std::memcpy(GlobalLock(data), text, bytes);
  GlobalUnlock(data);
  if (!open_clipboard(owner)) return 2;
  const bool ok = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, data);
  CloseClipboard();
  DestroyWindow(owner);
  return ok ? 0 : 2;
}

int get_text() {
  if (!open_clipboard(nullptr)) return 2;
  std::wstring text;
  bool found = false;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text.assign(chars, wcsnlen(chars, GlobalSize(data) / sizeof(wchar_t)));
      found = true;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  if (!found) return 1;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"set") == 0) return set_text(argv[2]);
  if (argc == 2 && std::wcscmp(argv[1], L"get") == 0) return get_text();
  std::fputs("usage: clip_text set <text> | clip_text get\n", stderr);
  return 2;
}
