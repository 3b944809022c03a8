#pragma once
// An X server of the test's own: Xvfb on a display number it picks itself (-displayfd), so that
// tests running at the same time never share one. And a bounded way to run X clients on it.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/spawn.hpp"

namespace quolla::test {

class Xvfb {
 public:
  // screen: WIDTHxHEIGHTxDEPTH of its one screen; options: more of the server's own.
  explicit Xvfb(const std::string& screen = "640x480x24", const std::vector<std::string>& options = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// run_command with DISPLAY set.
CommandResult run_command(const std::string& display, const std::vector<std::string>& argv,
                          const std::string& input = "", bool capture = true,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace quolla::test
