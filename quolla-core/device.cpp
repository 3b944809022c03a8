#include "quolla-core/device.hpp"

#include <cmath>

namespace quolla {

bool is_usable(const Screen& s) {
  return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.width) && std::isfinite(s.height) &&
         std::isfinite(s.scale) && s.width >= 1 && s.height >= 1;
}

}  // namespace quolla
