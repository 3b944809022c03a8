#include "support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "support/spawn.hpp"

namespace quolla::test {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the child to end until the deadline; its status, or none.
std::optional<int> reap(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  if (!reap(pid, Clock::now() + std::chrono::seconds(5))) {
    ::kill(pid, SIGKILL);
    (void)reap(pid, Clock::now() + std::chrono::seconds(5));
  }
}

}  // namespace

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
  if (pid_ > 0) stop(pid_);
}

CommandResult run_command(const std::string& display, const std::vector<std::string>& argv, const std::string& input,
                          bool capture, std::chrono::milliseconds limit) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = spawn(
      {.argv = argv, .env = {{"DISPLAY", display}}, .in = in[0], .out = capture ? out[1] : kDevNull, .err = kDevNull});
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    return {};
  }
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  CommandResult result;
  const auto deadline = Clock::now() + limit;
  std::size_t written = 0;
  int to_child = in[1], from_child = out[0];
  if (input.empty()) {
    ::close(to_child);
    to_child = -1;
  }
  while ((to_child >= 0 || from_child >= 0) && Clock::now() < deadline) {
    pollfd p[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (::poll(p, 2, 50) <= 0) continue;
    if (from_child >= 0 && (p[0].revents & (POLLIN | POLLHUP))) {
      char buf[65536];
      const ssize_t n = ::read(from_child, buf, sizeof buf);
      if (n <= 0) {
        ::close(from_child);
        from_child = -1;
      } else {
        result.out.append(buf, static_cast<std::size_t>(n));
      }
    }
    if (to_child >= 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(to_child, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        ::close(to_child);
        to_child = -1;
      }
    }
  }
  if (to_child >= 0) ::close(to_child);
  if (from_child >= 0) ::close(from_child);
  if (auto status = reap(pid, deadline)) {
    result.status = *status;
  } else {
    stop(pid);
  }
  return result;
}

}  // namespace quolla::test
