#pragma once
// The operating system's random source.
#include <cstdint>
#include <span>

#include "quolla-core/result.hpp"

namespace quolla::sys {

// Fills out completely, waiting for the source if it is not ready yet; fails rather than aborts.
Result<void> random_bytes(std::span<std::uint8_t> out);

}  // namespace quolla::sys
