// Windows names are UTF-16.
#include "quolla-core/sys/path_text.hpp"

#include <windows.h>

#include "quolla-core/sys/wide_windows.hpp"

namespace quolla::sys {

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

}  // namespace quolla::sys
