#pragma once
// What the command line asks for: a hidden start, and the paths to hand to the page for sending.
#include <filesystem>
#include <string>
#include <vector>

namespace quolla::app {

// True when an item (after the program path) is exactly "--minimized".
bool asks_hidden_start(const std::vector<std::string>& args);

// The paths to send, in command-line order, duplicates kept. args is the whole command line,
// program path first. Items after "--send" are taken as they are; items before it only when
// something exists at that path. Items starting with "--" are never taken. A relative item is
// tested and returned against cwd, the folder of the start that gave the command line, so that
// a second start's paths mean what its user meant; an empty item stays empty.
std::vector<std::string> send_paths_from_args(const std::vector<std::string>& args, const std::filesystem::path& cwd);

}  // namespace quolla::app
