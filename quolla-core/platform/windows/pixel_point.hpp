#pragma once
// Desktop coordinates arrive as f64; Windows takes whole pixels.
#include <cmath>
#include <cstdint>
#include <limits>

namespace quolla::windows {

// The nearest integer (halves away from zero), clamped to the signed 32-bit range; NaN is 0.
inline std::int32_t to_pixel(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (r >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

}  // namespace quolla::windows
