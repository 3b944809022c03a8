#pragma once
// The hash by which every backend and peer recognises the same picture.
#include <cstdint>
#include <span>

namespace quolla::clipboard {

// The hash of a picture's content, equal wherever the same pixels come from (a bitmap on the
// clipboard, a peer's PNG): taken over the decoded pixels in 8-bit RGBA, 4 bytes per pixel, rows
// top to bottom, never over encoded bytes. Decoding and PNG encoding are the image codec's work.
std::uint64_t content_hash(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace quolla::clipboard
