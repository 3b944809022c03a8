#include "support/images.hpp"

#include <stdexcept>

namespace quolla::test {

clipboard::Picture picture(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  clipboard::Picture p{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // Noise (xorshift), so that the PNG is about as large as the pixels.
  std::uint32_t x = 2463534242u + seed;
  for (auto& byte : p.rgba) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x);
  }
  return p;
}

std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  auto encoded = clipboard::encode_png(picture(width, height, seed));
  if (!encoded) throw std::runtime_error(encoded.error().message);
  return std::move(*encoded);
}

}  // namespace quolla::test
