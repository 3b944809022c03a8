/*
 * Reads the program's arguments for the hidden-start flag and for the paths to send. Paths are
 * resolved against the folder the start came from.
 */
#include "shell/app/command_line.hpp"

#include <algorithm>

namespace quolla::app {

bool asks_hidden_start(const std::vector<std::string>& args) {
  // The size check keeps begin() + 1 inside the vector when the list is empty.
  return args.size() > 1 && std::find(args.begin() + 1, args.end(), "--minimized") != args.end();
}

std::vector<std::string> send_paths_from_args(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  std::vector<std::string> out;
  bool send_mode = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& item = args[i];
    // "--send" switches every later item to be taken without a check. It is matched before the
    // general "--" skip below.
    if (item == "--send") {
      send_mode = true;
      continue;
    }
    if (item.starts_with("--")) continue;
    if (item.empty()) {
      if (send_mode) out.push_back(item);
      continue;
    }
    // For example, cwd a/b with item c.txt gives a/b/c.txt.
    std::filesystem::path path = cwd / item;  // an absolute item replaces cwd
    std::error_code ec;
    // exists fails quietly through ec, and an error counts as nothing there.
    if (send_mode || std::filesystem::exists(path, ec)) out.push_back(path.string());
  }
  return out;
}

}  // namespace quolla::app
