#pragma once
// The headless program's commands, one per line on its standard input, for a person at the
// console or a script in place of the page:
//   connect <address>          pair with the computer at address (host or host:port)
//   code <digits>              the code the other computer shows
//   send <device id> <path>    send a file or folder (the rest of the line is the path)
#include <optional>
#include <string_view>

#include "quolla-core/engine/commands.hpp"
#include "quolla-core/engine/handle.hpp"

namespace quolla::app {

// The engine command a line asks for; none for an empty or unknown line.
std::optional<engine::EngineCommand> parse_console_command(std::string_view line);

// Reads lines from standard input on a thread of its own until it ends, passing each command to
// the engine and saying on standard error what a line it did not understand should look like.
void read_console_commands(engine::EngineHandle engine);

}  // namespace quolla::app
