#pragma once
// Unicode-aware helpers for user-visible names and typed text (UTF-8 in, UTF-8 out).
#include <cstddef>
#include <string>
#include <string_view>

namespace quolla::text {

bool is_valid_utf8(std::string_view s);
// Bytes read as UTF-8, each ill-formed sequence (its longest valid-looking start, at least one
// byte) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Removes Unicode White_Space at both ends.
std::string_view trim(std::string_view s);
// The scalar value at s[i] and its length in bytes; a byte that begins no valid sequence gives
// U+FFFD and length 1.
std::size_t next_char(std::string_view s, std::size_t i, char32_t& cp);
// The Unicode White_Space property.
bool is_white_space(char32_t c);
// The control characters: C0, DEL and C1.
bool is_control(char32_t c);
// The first max scalar values of s (s must be valid UTF-8).
std::string_view cut_chars(std::string_view s, std::size_t max);
// The longest start of s that holds at most max bytes and ends between scalar values (s must be
// valid UTF-8).
std::string_view cut_bytes(std::string_view s, std::size_t max);
// Text from outside as one line of at most max_chars scalar values, safe for a page, a terminal, a
// notification, a stored document and a log line alike: line breaks (U+2028 and U+2029 too) and
// tabs become spaces and every other control character is dropped, so no escape sequence, bell or
// carriage return passes; a byte that is not UTF-8 becomes U+FFFD. Only what is kept counts.
std::string one_line(std::string_view s, std::size_t max_chars = std::string_view::npos);

}  // namespace quolla::text
