#include "shell/windows_engine/console_output.hpp"

#include <string>

namespace quolla::app {

void print_line(std::FILE* stream, std::string_view line) {
  std::string whole(line);
  whole.push_back('\n');
  // One call: the runtime holds the stream's lock for it.
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}

}  // namespace quolla::app
