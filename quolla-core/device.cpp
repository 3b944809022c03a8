/*
 * Rejects screens a peer reports with non-finite numbers or with a width or height below one
 * pixel.
 */
#include "quolla-core/device.hpp"

#include <cmath>

namespace quolla {

bool is_usable_length(double pixels) { return std::isfinite(pixels) && pixels >= 1; }

bool is_usable_screen(const Screen& screen) {
  return std::isfinite(screen.x) && std::isfinite(screen.y) && std::isfinite(screen.scale) &&
         is_usable_length(screen.width) && is_usable_length(screen.height);
}

}  // namespace quolla
