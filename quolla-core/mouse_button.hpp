#pragma once
// The mouse buttons the program knows, in the order every encoding of them uses.
#include <cstdint>

namespace quolla {

enum class MouseButton : std::uint8_t { left, right, middle, x1, x2 };

}  // namespace quolla
