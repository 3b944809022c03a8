#pragma once
// Whether bytes are a PNG file: its eight-byte signature comes first.
#include <algorithm>
#include <cstdint>
#include <span>

namespace quolla::clipboard {

inline bool is_png(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() >= 8 && std::equal(kSignature, kSignature + 8, bytes.begin());
}

}  // namespace quolla::clipboard
