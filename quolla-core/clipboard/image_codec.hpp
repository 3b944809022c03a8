#pragma once
// Pictures in and out of PNG. Every decode sets limits before it allocates: a picture whose
// header declares more than kMaxImageSide on a side or more than kMaxImagePixels in all is
// refused before any pixel is decoded, and ancillary chunks are bounded, so a small hostile file
// cannot make this computer hold gigabytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quolla-core/result.hpp"

namespace quolla::clipboard {

// 8-bit RGBA, 4 bytes per pixel, rows top to bottom.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

inline constexpr std::uint32_t kMaxImageSide = 32768;
// 64 megapixels: 256 MiB of RGBA, room for a screenshot of several 8K displays.
inline constexpr std::uint64_t kMaxImagePixels = 64ull << 20;

// Any PNG (every bit depth and colour type, transparency applied) as 8-bit RGBA.
Result<Picture> decode_image(std::span<const std::uint8_t> bytes);
// The picture as an RGBA PNG. Fails on a picture whose pixel bytes do not match its size.
Result<std::vector<std::uint8_t>> encode_png(const Picture& picture);

}  // namespace quolla::clipboard
