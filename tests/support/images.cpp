#include "support/images.hpp"

#include <stdexcept>

namespace quolla::test {

clipboard::Picture picture(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  clipboard::Picture p{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = static_cast<std::uint8_t>(i * 31 + seed + (i >> 9));
  return p;
}

std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  auto encoded = clipboard::encode_png(picture(width, height, seed));
  if (!encoded) throw std::runtime_error(encoded.error().message);
  return std::move(*encoded);
}

}  // namespace quolla::test
