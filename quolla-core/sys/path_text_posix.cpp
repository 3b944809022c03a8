// POSIX names are bytes, and the program's UTF-8 text is those bytes.
#include "quolla-core/sys/path_text.hpp"

namespace quolla::sys {

std::filesystem::path utf8_path(std::string_view text) { return std::filesystem::path(text); }

std::string path_utf8(const std::filesystem::path& path) { return path.native(); }

std::optional<std::string> case_folded(std::string_view) { return std::nullopt; }

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
  std::error_code ec;
  auto real = std::filesystem::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

}  // namespace quolla::sys
