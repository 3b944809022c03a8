#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/spawn.hpp"

namespace quolla::test {

using Clock = std::chrono::steady_clock;

Xvfb::Xvfb(const std::string& screen, const std::vector<std::string>& options) {
  // -noreset: the server keeps what a test set up (monitors, keyboard state) when its last client
  // leaves, as a desktop's server does while its session runs.
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  argv.insert(argv.end(), options.begin(), options.end());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = spawn({.argv = std::move(argv), .out = kDevNull, .err = kDevNull, .fd3 = fds[1]});
  ::close(fds[1]);
  // The server writes its display number and a newline once it accepts clients.
  std::string number;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (pid_ > 0 && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) stop_child(pid_);
}

CommandResult run_command(const std::string& display, const std::vector<std::string>& argv, const std::string& input,
                          bool capture, std::chrono::milliseconds limit) {
  return run_command(argv, {{"DISPLAY", display}}, input, capture, limit);
}

}  // namespace quolla::test
