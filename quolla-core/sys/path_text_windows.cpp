// Windows names are UTF-16.
#include "quolla-core/sys/path_text.hpp"

#include "quolla-core/sys/wide_windows.hpp"

namespace quolla::sys {

std::filesystem::path utf8_path(std::string_view text) { return std::filesystem::path(to_wide(text)); }

std::string path_utf8(const std::filesystem::path& path) { return to_utf8(path.native()); }

}  // namespace quolla::sys
