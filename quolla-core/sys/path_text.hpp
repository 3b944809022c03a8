#pragma once
// Names cross between the program's text (UTF-8) and the file system's paths here, at every place
// one becomes the other. std::filesystem alone would read a std::string in the system's narrow
// encoding, which on Windows is not UTF-8, and corrupt every name outside ASCII.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quolla::sys {

// The path named by UTF-8 text. On Windows a broken UTF-8 sequence becomes U+FFFD.
std::filesystem::path utf8_path(std::string_view text);
// The path's name as UTF-8 text. On Windows an unpaired surrogate becomes U+FFFD; elsewhere the
// name's bytes are given as they are.
std::string path_utf8(const std::filesystem::path& path);

// The form in which this system's file systems compare a name, when it is not the name itself:
// Windows takes names that differ only in case for one file, and compares them in capitals (the
// system's own table of capitals, as its file systems use it). Linux compares names as they are:
// none.
std::optional<std::string> case_folded(std::string_view name);

// The one spelling the system resolves a path to, so that two spellings of one file compare
// equal: links followed, "." and ".." resolved, and on Windows short (8.3) names given long and
// every name in the case it is stored in. Of a path that does not exist whole, the part that does
// is resolved and the rest kept as written. None when the system cannot tell.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

}  // namespace quolla::sys
