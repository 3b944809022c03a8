#pragma once
// The clipboard's binary formats that come with a header of their own: a device-independent
// bitmap (CF_DIB) and a file list (CF_HDROP). Both arrive from whatever program wrote the
// clipboard, so every size and offset is checked against the data before it is used.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "quolla-core/clipboard/image_codec.hpp"
#include "quolla-core/result.hpp"

namespace quolla::windows {

using Bytes = std::vector<std::uint8_t>;

// A CF_DIB value (info header, colour table or masks, pixels) as a picture.
Result<clipboard::Picture> decode_dib(std::span<const std::uint8_t> dib);
// The picture as a 32-bit CF_DIB value, rows bottom to top as the format has them.
Bytes encode_dib(const clipboard::Picture& picture);

// The paths of a CF_HDROP value, in order; malformed data yields what lies before the fault.
std::vector<std::wstring> drop_file_entries(std::span<const std::uint8_t> data);
// A CF_HDROP value listing the paths.
Bytes drop_files(const std::vector<std::filesystem::path>& paths);

}  // namespace quolla::windows
