#pragma once
// Real pictures for tests: a deterministic pattern, encoded as PNG by the image codec.
#include <cstdint>
#include <vector>

#include "quolla-core/clipboard/image_codec.hpp"

namespace quolla::test {

// width x height RGBA noise that depends on seed; its PNG is about as large as its pixels.
clipboard::Picture picture(std::uint32_t width, std::uint32_t height, std::uint8_t seed = 0);
std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, std::uint8_t seed = 0);

}  // namespace quolla::test
