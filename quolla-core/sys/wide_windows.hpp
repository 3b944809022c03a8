#pragma once
// Text crosses into the Windows API as UTF-16 and back as UTF-8, the program's own encoding.
// Ill-formed input (a broken UTF-8 sequence, an unpaired surrogate) becomes U+FFFD both ways, the
// same on every system version.
#include <string>
#include <string_view>

namespace quolla::sys {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

}  // namespace quolla::sys
