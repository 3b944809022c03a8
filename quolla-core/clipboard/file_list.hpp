#pragma once
// The rule every backend applies to the entries of a file list on the clipboard.
#include <filesystem>
#include <optional>
#include <string_view>

namespace quolla::clipboard {

// The path of one entry of the clipboard's file list: an optional "file://" prefix removed,
// percent escapes decoded, the bytes read as UTF-8 (ill-formed parts replaced) and the result made
// absolute against the current folder with "." and ".." resolved. Nothing when the entry cannot
// name a path.
std::optional<std::filesystem::path> clipboard_file_path(std::string_view entry);

}  // namespace quolla::clipboard
