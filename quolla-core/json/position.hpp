#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quolla::json {

// message + " at line L column C" for a byte offset in text: lines count from 1, the column
// is the number of bytes before the offset on its line.
std::string with_position(std::string_view message, std::string_view text, std::size_t index);

}  // namespace quolla::json
