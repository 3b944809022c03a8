#pragma once
// The ways a headless program is told to go on Windows: its console is interrupted (Ctrl+C,
// Ctrl+Break) or closed, or the user's session ends (log-off, shut-down).
#include <functional>

namespace quolla::app {

// Calls quit on any of them, from a thread of the system's, and holds the system back until quit
// returns: Windows ends the process as soon as the handler returns. quit may be called more than
// once (Ctrl+C, then the console closed) and must return only once the program has stopped.
// The session's end reaches a program that uses windows as window messages only, so a hidden
// window on a thread of its own listens for them.
void quit_on_console_close_or_session_end(std::function<void()> quit);

}  // namespace quolla::app
