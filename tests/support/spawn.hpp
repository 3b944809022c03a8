#pragma once
// Starting a child process from a test that already runs threads. posix_spawn does all its work
// before the child runs any code of ours, so a lock another thread held at the fork (the
// allocator's, the environment's) cannot hang the child before it execs.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quolla::test {

inline constexpr int kInherit = -1;  // the child shares this process's descriptor
inline constexpr int kDevNull = -2;  // the child gets /dev/null

struct ChildProcess {
  std::vector<std::string> argv{};                         // argv[0] is looked up on PATH
  std::vector<std::pair<std::string, std::string>> env{};  // set on top of this process's environment
  int in = kInherit, out = kInherit, err = kInherit;       // descriptors 0, 1 and 2
  int fd3 = kInherit;                                      // passed as descriptor 3 unless kInherit
  std::string cwd{};                                       // the child's folder, when set
};

// The child's pid, or -1 when it could not be started.
pid_t spawn(const ChildProcess& child);

// Waits for the child to end until the deadline: its exit status (-1 when a signal ended it), or
// none while it still runs.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::steady_clock::time_point deadline);
// Ends the child: SIGTERM, then SIGKILL when it is still there after 5 s. Nothing for a pid of -1.
void stop_child(pid_t pid);

struct CommandResult {
  int status = -1;  // the exit status; -1 when it was killed at the time limit
  std::string out;
};

// Runs argv with env set on top of this process's environment, feeding input on its standard
// input and collecting its standard output (when capture is set; otherwise it goes nowhere, for
// programs that stay behind in the background). Killed when it outlasts the limit.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& env, const std::string& input = "",
                          bool capture = true, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace quolla::test
