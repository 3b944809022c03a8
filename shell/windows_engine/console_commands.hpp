#pragma once
// The headless program's commands, one per line on its standard input, for a person at the
// console or a script in place of the page:
//   connect <address>          pair with the computer at address (host or host:port)
//   code <digits>              the code the other computer shows
//   send <device id> <path>    send a file or folder (the rest of the line is the path)
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/engine/commands.hpp"
#include "quolla-core/engine/handle.hpp"

namespace quolla::app {

// The engine command a line asks for; none for an empty or unknown line.
std::optional<engine::EngineCommand> parse_console_command(std::string_view line);

// Reads lines from standard input on a thread of its own until it ends, handing each over.
void read_console_lines(net::UnboundedSender<std::string> lines);

// Carries out each line as it comes, until the lines end or the engine has stopped: passes its
// command to the engine, or says on standard error what a line it did not understand should
// look like, or that no pairing is waiting for the code typed.
asio::awaitable<void> run_console_commands(net::Receiver<std::string> lines, engine::EngineHandle engine);

}  // namespace quolla::app
