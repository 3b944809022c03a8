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
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    min = 0x80;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    min = 0x800;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    min = 0x10000;
    cp = c & 0x07;
  } else return 0;
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Length of the ill-formed sequence at s[i]: the lead byte with the continuation bytes that could
// still have begun a valid sequence, so that one replacement stands for one broken character.
std::size_t ill_formed_length(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3;
  else if (c >= 0xF0 && c <= 0xF4) n = 4;
  else return 1;
  if (c == 0xE0) lo = 0xA0;
  if (c == 0xED) hi = 0x9F;
  if (c == 0xF0) lo = 0x90;
  if (c == 0xF4) hi = 0x8F;
  std::size_t k = 1;
  for (; k < n && i + k < s.size(); ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
  }
  return k;
}

}  // namespace

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t next_char(std::string_view s, std::size_t i, char32_t& cp) {
  if (std::size_t n = decode(s, i, cp)) return n;
  cp = 0xFFFD;
  return 1;
}

bool is_valid_utf8(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = decode(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = decode(bytes, i, cp);
    if (n != 0) {
      out.append(bytes.substr(i, n));
    } else {
      out.append("\xEF\xBF\xBD");
      n = ill_formed_length(bytes, i);
    }
    i += n;
  }
  return out;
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

std::string one_line(std::string_view s, std::size_t max_chars) {
  std::string out;
  char32_t cp;
  std::size_t count = 0;
  for (std::size_t i = 0, n = 0; i < s.size() && count < max_chars; i += n) {
    n = decode(s, i, cp);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      n = ill_formed_length(s, i);
    } else if (is_control(cp) || cp == 0x2028 || cp == 0x2029) {
      if (!is_white_space(cp)) continue;  // an escape, a bell, a backspace
      out.push_back(' ');                 // a line break or a tab
    } else {
      out.append(s.substr(i, n));
    }
    ++count;
  }
  return out;
}

std::string_view cut_bytes(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t end = max;
  // A continuation byte (10xxxxxx) at the cut means the cut splits a scalar value.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace quolla::text
