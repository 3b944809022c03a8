#include "quolla-core/files/temp_folder.hpp"

#include <chrono>

namespace quolla::files {

namespace fs = std::filesystem;

void clean_temp_folder(const fs::path& folder) {
  constexpr auto kMaxAge = std::chrono::hours(24);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code entry_ec;
    // Only folders are removed, never through a link; a plain file or a link stays.
    if (!fs::is_directory(it->symlink_status(entry_ec)) || entry_ec) continue;
    const auto written = it->last_write_time(entry_ec);
    if (entry_ec || written > now || now - written <= kMaxAge) continue;
    fs::remove_all(it->path(), entry_ec);
  }
}

}  // namespace quolla::files
