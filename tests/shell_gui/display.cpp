#include "display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "support/spawn.hpp"

namespace quolla::test {
namespace {

// Starts argv with fd_out as descriptor 3 and its output silenced; its pid.
pid_t spawn_quiet(std::vector<std::string> argv, int fd_out) {
  return test::spawn({.argv = std::move(argv), .out = kDevNull, .err = kDevNull, .fd3 = fd_out});
}

// What the child writes to the pipe before it closes or a time-out passes.
std::string read_line(int fd, int timeout_ms) {
  std::string out;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, timeout_ms) == 1 && read(fd, &c, 1) == 1 && c != '\n') out += c;
  return out;
}

}  // namespace

PrivateDesktop::PrivateDesktop() {
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
    // A high number no desktop takes; -displayfd tells when the server is ready, or it exits.
    const std::string number = std::to_string(std::uniform_int_distribution<int>(2000, 60000)(random));
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = spawn_quiet({"Xvfb", ":" + number, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                             "1400x1000x24"},
                            fds[1]);
    close(fds[1]);
    std::string ready = read_line(fds[0], 10000);
    close(fds[0]);
    if (ready == number) {
      xvfb_ = pid;
      display_ = ":" + ready;
    } else {
      stop_child(pid);
    }
  }
  if (display_.empty()) throw std::runtime_error("no private X display could be started");

  auto runtime = dir_.path() / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // The bus gets the private desktop too: the services it starts (the accessibility bus among
  // them) take their folders and display from its environment, never the real desktop's.
  const std::vector<std::pair<std::string, std::string>> desktop = {
      {"DISPLAY", display_},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"HOME", dir_.path().string()},
      {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
      {"XDG_DATA_HOME", (dir_.path() / "data").string()},
      {"XDG_CACHE_HOME", (dir_.path() / "cache").string()},
      {"XDG_STATE_HOME", (dir_.path() / "state").string()},
  };
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  bus_ = test::spawn({.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"},
                      .env = desktop,
                      .out = kDevNull,
                      .err = kDevNull,
                      .fd3 = fds[1]});
  close(fds[1]);
  std::string address = read_line(fds[0], 10000);
  close(fds[0]);
  if (address.empty()) throw std::runtime_error("no private D-Bus session could be started");

  for (const auto& [name, value] : desktop) setenv(name.c_str(), value.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // The tests' own windows stay off the accessibility bus; a test that reads a program's page
  // through it turns it on for that program.
  setenv("NO_AT_BRIDGE", "1", 1);
  unsetenv("WAYLAND_DISPLAY");
}

PrivateDesktop::~PrivateDesktop() {
  stop_child(bus_);
  stop_child(xvfb_);
}

}  // namespace quolla::test
