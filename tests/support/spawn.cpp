/*
 * Starts children with posix_spawnp, routing up to four descriptors and layering variables on the
 * inherited environment, and reaps them by polling waitpid. run_command joins these with two pipes
 * and a poll loop that feeds standard input and collects standard output until both are closed or
 * the limit passes. It then waits for the exit within the same limit and kills the child if it
 * still runs.
 */
#include "support/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace quolla::test {
namespace {

// An inherited entry is dropped when child.env sets its name, and the overrides follow: with
// PATH=/bin inherited and {PATH, /x} given, only PATH=/x remains.
std::vector<std::string> child_environment(const ChildProcess& child) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : child.env) replaced = replaced || key == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [key, value] : child.env) env.push_back(key + "=" + value);
  return env;
}

// The pointers point into the strings, which must stay alive and unresized until the spawn; the
// trailing null ends argv and envp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void route(posix_spawn_file_actions_t* actions, int from, int to) {
  // kInherit adds no action, so the child keeps whatever this process has at that descriptor.
  if (from == kDevNull) {
    posix_spawn_file_actions_addopen(actions, to, "/dev/null", O_RDWR, 0);
  } else if (from != kInherit) {
    posix_spawn_file_actions_adddup2(actions, from, to);  // the copy is not close-on-exec
  }
}

}  // namespace

pid_t spawn(const ChildProcess& child) {
  if (child.argv.empty()) return -1;
  auto args = child.argv;
  auto env = child_environment(child);
  auto argv = pointers(args);
  auto envp = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  route(&actions, child.in, 0);
  route(&actions, child.out, 1);
  route(&actions, child.err, 2);
  route(&actions, child.fd3, 3);
  if (!child.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, child.cwd.c_str());
  pid_t pid = -1;
  // posix_spawnp returns an error number rather than setting errno; any nonzero value means no
  // child.
  const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

std::optional<int> wait_for_exit(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    // Polled every 5 ms; a child ended by a signal reports -1.
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void stop_child(pid_t pid) {
  if (pid <= 0) return;  // never started: kill() would take it for a process group
  ::kill(pid, SIGTERM);
  if (!wait_for_exit(pid, std::chrono::steady_clock::now() + std::chrono::seconds(5))) {
    ::kill(pid, SIGKILL);
    (void)wait_for_exit(pid, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  }
}

CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env, const std::string& input,
                          bool capture, std::chrono::milliseconds limit) {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. Closing the child's ends here
  // lets the reader see end of file when the child exits.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = spawn({.argv = argv, .env = env, .in = in[0], .out = capture ? out[1] : kDevNull, .err = kDevNull});
  ::close(in[0]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    return {};
  }
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  CommandResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t written = 0;
  int to_child = in[1], from_child = out[0];
  if (input.empty()) {
    ::close(to_child);
    to_child = -1;
  }
  while ((to_child >= 0 || from_child >= 0) && std::chrono::steady_clock::now() < deadline) {
    // A closed end set to -1 is ignored by poll, and the 50 ms timeout lets the deadline be
    // checked.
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
  if (auto status = wait_for_exit(pid, deadline)) {
    result.status = *status;
  } else {
    stop_child(pid);
  }
  return result;
}

}  // namespace quolla::test
