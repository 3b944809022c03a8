#pragma once
// A later start of the program, handed over to the one that runs.
#include <string>
#include <vector>

#include "shell/app/shell.hpp"

namespace quolla::app {

// Shows the window and queues the later start's paths for the page: relative ones resolve
// against the folder that start ran in. The page gets them as a send request once it listens,
// or takes them itself when it starts.
void on_second_instance(Shell& shell, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace quolla::app
