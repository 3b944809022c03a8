#pragma once
// The entries of a clipboard file list: what a system lists (plain paths, or file: URIs in a
// text/uri-list) turned into local paths, and local paths turned back into a uri-list.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quolla::clipboard {

// The local path one entry names. A "file:" URI must name this computer ("file:///..." or
// "file://localhost/...") and has its percent escapes decoded; any other entry is a path taken as
// it stands. The bytes are read as UTF-8 (ill-formed parts replaced) and made absolute against
// the current folder with "." and ".." resolved. Nothing when the entry names no local path.
std::optional<std::filesystem::path> clipboard_file_path(std::string_view entry);

// The entries of a text/uri-list: its lines, without comments and blank lines.
std::vector<std::string> uri_list_entries(std::string_view list);
// A text/uri-list of file: URIs, one per path, each line ended by CRLF.
std::string uri_list(const std::vector<std::filesystem::path>& paths);

}  // namespace quolla::clipboard
