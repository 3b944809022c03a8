#include "shell/windows_engine/console_commands.hpp"

#include <cstdio>
#include <iostream>
#include <thread>

#include "shell/windows_engine/console_output.hpp"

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

bool waits_for_code(const engine::AppState& state) {
  return state.pairing && state.pairing->role == engine::PairingRole::initiator &&
         state.pairing->stage == engine::PairingStage::enter_code;
}

// Both outcomes of a code that the snapshots can't tell are said here: the engine passes over a
// code when no pairing waits for one, and a second code that isn't six digits sets the same
// error again, which changes nothing to see.
asio::awaitable<void> submit_code(const engine::EngineHandle& engine, engine::cmd::PairSubmit submit) {
  auto before = co_await engine.request_state();
  if (!before) co_return;  // the engine has stopped
  if (!waits_for_code(*before)) {
    print_line(stderr, "No pairing is waiting for a code.");
    co_return;
  }
  engine.send_command(std::move(submit));
  // Asked after the code: the engine answers in order.
  auto after = co_await engine.request_state();
  if (after && waits_for_code(*after) && after->pairing->error) print_line(stderr, *after->pairing->error);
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

void read_console_lines(net::UnboundedSender<std::string> lines) {
  // Nothing waits for this thread: the process ends it, blocked in its read or not.
  std::thread([lines = std::move(lines)] {
    std::string line;
    while (std::getline(std::cin, line))
      if (!lines.push(line)) return;
  }).detach();
}

asio::awaitable<void> run_console_commands(net::Receiver<std::string> lines, engine::EngineHandle engine) {
  while (auto line = co_await lines.receive()) {
    auto command = parse_console_command(*line);
    if (!command) {
      if (line->find_first_not_of(" \t\r") != std::string::npos)
        print_line(stderr, "commands: connect <address> | code <digits> | send <device id> <path>");
    } else if (auto* submit = std::get_if<engine::cmd::PairSubmit>(&*command)) {
      co_await submit_code(engine, std::move(*submit));
    } else {
      engine.send_command(std::move(*command));
    }
  }
}

}  // namespace quolla::app
