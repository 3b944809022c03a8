#pragma once
// Starting a child process from a test that already runs threads. posix_spawn does all its work
// before the child runs any code of ours, so a lock another thread held at the fork (the
// allocator's, the environment's) cannot hang the child before it execs.
#include <sys/types.h>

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

}  // namespace quolla::test
