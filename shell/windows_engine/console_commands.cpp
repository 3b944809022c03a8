#include "shell/windows_engine/console_commands.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace quolla::app {
namespace {

// The first word and the rest of the line, both without surrounding blanks.
std::pair<std::string_view, std::string_view> split_word(std::string_view line) {
  auto trim = [](std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return std::string_view{};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
  };
  line = trim(line);
  const auto blank = line.find_first_of(" \t");
  if (blank == std::string_view::npos) return {line, {}};
  return {line.substr(0, blank), trim(line.substr(blank))};
}

}  // namespace

std::optional<engine::EngineCommand> parse_console_command(std::string_view line) {
  namespace cmd = engine::cmd;
  auto [word, rest] = split_word(line);
  if (rest.empty()) return std::nullopt;
  if (word == "connect") return cmd::ConnectAddress{std::string(rest)};
  if (word == "code") return cmd::PairSubmit{std::string(rest)};
  if (word == "send") {
    auto [peer, path] = split_word(rest);
    if (path.empty()) return std::nullopt;
    return cmd::SendFiles{std::string(peer), {std::string(path)}};
  }
  return std::nullopt;
}

void read_console_commands(engine::EngineHandle engine) {
  // Nothing waits for this thread: the process ends it, blocked in its read or not.
  std::thread([engine = std::move(engine)] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (auto command = parse_console_command(line)) {
        engine.send_command(std::move(*command));
      } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
        std::fputs("commands: connect <address> | code <digits> | send <device id> <path>\n", stderr);
      }
    }
  }).detach();
}

}  // namespace quolla::app
