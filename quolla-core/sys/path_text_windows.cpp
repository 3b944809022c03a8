// Windows names are UTF-16.
#include "quolla-core/sys/path_text.hpp"

#include <windows.h>

#include "quolla-core/sys/wide_windows.hpp"

namespace quolla::sys {

namespace {

// What exists at path, named as the system names it once opened; none when it cannot be opened.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  // No access asked for: only the name is wanted, which every sharing allows.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = 0;
  for (;;) {
    n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n < name.size()) break;
    name.resize(n);  // too small: n is the size needed, the closing zero included
  }
  CloseHandle(h);
  if (n == 0) return std::nullopt;
  name.resize(n);
  // "\\?\C:\..." and "\\?\UNC\server\...": the prefix only lifts the length limit.
  if (name.starts_with(LR"(\\?\UNC\)")) name.replace(0, 8, LR"(\\)");
  else if (name.starts_with(LR"(\\?\)")) name.erase(0, 4);
  return std::filesystem::path(std::move(name));
}

}  // namespace

std::filesystem::path utf8_path(std::string_view text) { return std::filesystem::path(to_wide(text)); }

std::string path_utf8(const std::filesystem::path& path) { return to_utf8(path.native()); }

std::optional<std::string> case_folded(std::string_view name) {
  std::wstring wide = to_wide(name);
  if (wide.empty()) return std::string();
  // The invariant locale's capitals without linguistic rules are the file systems' own.
  const int size = static_cast<int>(wide.size());
  std::wstring upper(wide.size(), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, upper.data(), size, nullptr, nullptr,
                    0) != size)
    return to_utf8(wide);  // not mapped: compared as it is
  return to_utf8(upper);
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  std::error_code ec;
  // Windows takes "." and ".." by the text, before it looks up a name.
  std::filesystem::path at = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return std::nullopt;
  std::filesystem::path rest;
  for (;;) {
    if (auto real = final_path(at)) return rest.empty() ? *real : *real / rest;
    if (!at.has_relative_path()) return std::nullopt;
    rest = rest.empty() ? at.filename() : at.filename() / rest;
    at = at.parent_path();
  }
}

}  // namespace quolla::sys
