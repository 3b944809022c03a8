#pragma once
// The program's start, from process start to the end of the main loop.

namespace quolla::app {

// Reads the settings, starts logging and the crash hook, reads the command line, hands it to a
// running instance (and ends) or builds the application, sets it up and runs it. Returns the
// process's exit code.
int run(int argc, char** argv);

}  // namespace quolla::app
