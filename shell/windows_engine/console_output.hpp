#pragma once
// Lines for the person at the console, each out whole and at once: the C runtime keeps what is
// written to a pipe or a file (standard error among them) in a buffer until the program ends.
#include <cstdio>
#include <string_view>

namespace quolla::app {

// Safe from any thread: lines never mix.
void print_line(std::FILE* stream, std::string_view line);

}  // namespace quolla::app
