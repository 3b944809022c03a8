#pragma once
// A private X server and D-Bus session for the GUI tests: Xvfb on a display number no one else
// uses (never :0), a session bus of its own, and fresh home, config and runtime folders, all
// set in this process's environment for itself and the programs it starts.
#include <sys/types.h>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace quolla::test {

class PrivateDesktop {
 public:
  PrivateDesktop();
  ~PrivateDesktop();
  const std::string& display() const { return display_; }
  const std::filesystem::path& home() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string display_;
  pid_t xvfb_ = -1;
  pid_t bus_ = -1;
};

}  // namespace quolla::test
