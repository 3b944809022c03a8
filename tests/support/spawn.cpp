#include "support/spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace quolla::test {
namespace {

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

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void route(posix_spawn_file_actions_t* actions, int from, int to) {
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
  const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

}  // namespace quolla::test
