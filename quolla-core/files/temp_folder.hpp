#pragma once
// Leftovers of clipboard transfers, which are received into one sub-folder each.
#include <filesystem>

namespace quolla::files {

// Removes every entry of folder last written more than a day ago, as a whole tree (links inside
// are removed, never followed). Nothing here can fail: what cannot be read or removed stays.
void clean_temp_folder(const std::filesystem::path& folder);

}  // namespace quolla::files
