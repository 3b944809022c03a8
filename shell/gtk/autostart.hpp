#pragma once
// Launch at login: an XDG autostart entry, "quolla.desktop" in $XDG_CONFIG_HOME/autostart (else
// ~/.config/autostart), that starts this program with "--minimized".
#include <filesystem>
#include <string>

#include "quolla-core/result.hpp"

namespace quolla::gtk {

class Autostart {
 public:
  // program: the executable the entry starts.
  Autostart(std::filesystem::path folder, std::filesystem::path program);
  // The entry in the user's autostart folder, for the running executable.
  static Autostart for_this_user();

  // Whether the entry exists; an error when that cannot be told.
  Result<bool> is_enabled() const;
  Result<> enable() const;
  Result<> disable() const;
  std::filesystem::path entry_path() const { return folder_ / "quolla.desktop"; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path program_;
};

// The Exec value for a program path: quoted, with the characters the desktop entry format
// reserves escaped, then the launch arguments.
std::string autostart_exec(const std::filesystem::path& program);

}  // namespace quolla::gtk
