/*
 * to_wide first repairs the input with utf8_lossy and then decodes it sequence by sequence;
 * to_utf8 joins surrogate pairs itself. Both build on the two append helpers, which encode one
 * scalar value each.
 */
#include "quolla-core/sys/wide_windows.hpp"

#include "quolla-core/text.hpp"

namespace quolla::sys {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<wchar_t>(c));
  } else {
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 | (c >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 | (c & 0x3FF)));
  }
}

bool is_high(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::wstring to_wide(std::string_view utf8) {
  // After utf8_lossy every sequence is well formed, so decoding needs no checks.
  const std::string text = text::utf8_lossy(utf8);
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the count of continuation bytes: below 0x80 none, below 0xE0 one, below
    // 0xF0 two, else three; after the lossy pass no lead is a lone continuation byte.
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    // 0x3F >> extra keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for the two, three and four
    // byte forms.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    append_utf16(out, c);
    i += 1 + extra;
  }
  return out;
}

std::string to_utf8(std::wstring_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    // Read through char16_t so that a wchar_t is taken as an unsigned 16-bit unit.
    const char32_t u = static_cast<char16_t>(utf16[i]);
    if (is_high(u) && i + 1 < utf16.size() && is_low(static_cast<char16_t>(utf16[i + 1]))) {
      const char32_t low = static_cast<char16_t>(utf16[++i]);
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    } else {
      // A high surrogate without a low one after it, or a low one alone, becomes U+FFFD.
      append_utf8(out, is_high(u) || is_low(u) ? kReplacement : u);
    }
  }
  return out;
}

}  // namespace quolla::sys
