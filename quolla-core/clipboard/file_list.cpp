#include "quolla-core/clipboard/file_list.hpp"

#include <system_error>

#include "quolla-core/text.hpp"

namespace quolla::clipboard {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    if (s[i] == '%' && i + 2 < s.size()) {
      hi = hex_value(s[i + 1]);
      lo = hex_value(s[i + 2]);
    }
    if (hi >= 0 && lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> clipboard_file_path(std::string_view entry) {
  constexpr std::string_view kPrefix = "file://";
  if (entry.starts_with(kPrefix)) entry.remove_prefix(kPrefix.size());
  const std::string name = text::utf8_lossy(percent_decode(entry));
  // An empty name, or one with a NUL byte, names nothing the file system could open.
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path path =
      std::filesystem::absolute(std::u8string(name.begin(), name.end()), ec);
  if (ec) return std::nullopt;
  return path.lexically_normal();
}

}  // namespace quolla::clipboard
