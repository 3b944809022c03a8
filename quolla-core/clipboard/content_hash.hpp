#pragma once
// The hash of a picture's content, equal wherever the same pixels come from (a bitmap on the
// clipboard, a peer's PNG): taken over the decoded pixels in 8-bit RGBA, 4 bytes per pixel, rows
// top to bottom, never over encoded bytes.
#include <cstdint>
#include <optional>
#include <span>

#include "quolla-core/clipboard/image_codec.hpp"

namespace quolla::clipboard {

std::uint64_t content_hash(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
// content_hash of a decoded picture; nothing when it holds no pixels.
std::optional<std::uint64_t> hash_image(const Picture& picture);

}  // namespace quolla::clipboard
