/*
 * Feeds width, height, byte length and pixels to a SipHasher13, so equal bytes in different
 * dimensions give different hashes. A picture without pixels yields nothing.
 */
#include "quolla-core/clipboard/content_hash.hpp"

#include "quolla-core/clipboard/siphash.hpp"

namespace quolla::clipboard {

std::uint64_t content_hash(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  SipHasher13 h;
  h.write_u32(width);
  h.write_u32(height);
  h.write_u64(rgba.size());
  h.write(rgba);
  return h.finish();
}

std::optional<std::uint64_t> hash_image(const Picture& picture) {
  if (picture.rgba.empty()) return std::nullopt;
  return content_hash(picture.width, picture.height, picture.rgba);
}

}  // namespace quolla::clipboard
