#include "quolla-core/text.hpp"

#include <cstdint>

namespace quolla::text {
namespace {

// Decodes one scalar value at s[i]; returns its length, or 0 when the bytes are not UTF-8.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  std::size_t n;
  char32_t min;
  if (c < 0x80) { cp = c; return 1; }
  if (c >= 0xC2 && c <= 0xDF) { n = 2; min = 0x80; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; min = 0x800; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; min = 0x10000; cp = c & 0x07; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = decode(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0, end = 0;
  bool any = false;
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = decode(s, i, cp);
    bool white = n != 0 && is_white_space(cp);
    if (n == 0) n = 1;  // not UTF-8: kept as content
    if (!white) {
      if (!any) start = i;
      any = true;
      end = i + n;
    }
    i += n;
  }
  return any ? s.substr(start, end - start) : std::string_view{};
}

std::string_view cut_chars(std::string_view s, std::size_t max) {
  std::size_t i = 0, count = 0;
  char32_t cp;
  while (i < s.size() && count < max) {
    std::size_t n = decode(s, i, cp);
    i += n == 0 ? 1 : n;
    ++count;
  }
  return s.substr(0, i);
}

}  // namespace quolla::text
