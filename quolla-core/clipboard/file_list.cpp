#include "quolla-core/clipboard/file_list.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "quolla-core/sys/path_text.hpp"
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
    // The bound ensures both digits exist. For "%41", i is 0 and 2 < 3, so 4*16+1 = 65 gives 'A';
    // a trailing "%4" is too short and is copied unchanged.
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

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The path of a file: URI that names this computer, still escaped; nothing for another host.
std::optional<std::string_view> local_uri_path(std::string_view uri) {
  uri.remove_prefix(5);  // "file:"
  if (uri.starts_with("///")) return uri.substr(2);
  // "//localhost/" has 12 characters, and substr(11) keeps its last slash as the start of the
  // path.
  if (starts_with_nocase(uri, "//localhost/")) return uri.substr(11);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> clipboard_file_path(std::string_view entry) {
  std::string name;
  if (starts_with_nocase(entry, "file:")) {
    auto path = local_uri_path(entry);
    if (!path) return std::nullopt;
    // Decoding comes first, so escaped bytes are checked as UTF-8 too.
    name = text::utf8_lossy(percent_decode(*path));
  } else {
    name = text::utf8_lossy(entry);
  }
  // An empty name, or one with a NUL byte, names nothing the file system could open.
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(sys::utf8_path(name), ec);
  if (ec) return std::nullopt;
  return path.lexically_normal();
}

std::vector<std::string> uri_list_entries(std::string_view list) {
  std::vector<std::string> entries;
  while (!list.empty()) {
    auto end = list.find('\n');
    auto line = list.substr(0, end);
    // With no newline the rest is the last line; otherwise the newline is skipped along with it.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty() && !line.starts_with('#')) entries.emplace_back(line);
  }
  return entries;
}

std::string uri_list(const std::vector<std::filesystem::path>& paths) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const auto& p : paths) {
    // The generic form uses '/' as the separator, and the loop leaves '/' unescaped.
    const std::u8string name = p.generic_u8string();
    out += "file://";
    for (char8_t c8 : name) {
      const auto c = static_cast<unsigned char>(c8);
      // Each byte outside letters, digits, '/', '-', '_', '.' and '~' becomes '%' and two
      // uppercase hex digits. A space (0x20) becomes "%20".
      const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (alnum || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
        out.push_back(static_cast<char>(c));
      } else {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace quolla::clipboard
