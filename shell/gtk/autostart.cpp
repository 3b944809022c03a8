#include "shell/gtk/autostart.hpp"

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/sys/file.hpp"
#include "quolla-core/sys/system.hpp"

namespace quolla::gtk {

namespace fs = std::filesystem;

Autostart::Autostart(fs::path folder, fs::path program) : folder_(std::move(folder)), program_(std::move(program)) {}

Autostart Autostart::for_this_user() {
  fs::path config;
  if (auto xdg = sys::env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) config = *xdg;
  else config = sys::profile_dir().value_or(sys::temp_dir()) / ".config";
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return Autostart(config / "autostart", ec ? fs::path("quolla") : program);
}

std::string autostart_exec(const fs::path& program) {
  std::string out = "\"";
  for (char c : program.string()) {
    // Inside quotes the format reserves ", `, $ and \; each is escaped with a backslash, and
    // the backslash itself is doubled once more by the string escaping of the key's value.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    out += c;
  }
  return out + "\" --minimized";
}

Result<bool> Autostart::is_enabled() const {
  std::error_code ec;
  bool exists = fs::exists(entry_path(), ec);
  if (ec) return fail(ec.message());
  return exists;
}

Result<> Autostart::enable() const {
  if (auto ok = config::create_private_dirs(folder_); !ok) return ok;
  fs::path tmp = entry_path();
  tmp += ".tmp";
  // Written through the file seam, whose descriptors no program started meanwhile inherits.
  const std::string entry =
      "[Desktop Entry]\nType=Application\nName=Quolla\n"
      "Comment=One keyboard, one mouse, every computer\n"
      "Exec=" +
      autostart_exec(program_) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  if (!sys::write_private_file(tmp, entry)) return fail("writing " + tmp.string());
  if (!sys::replace_file(tmp, entry_path())) {
    std::error_code ec;
    fs::remove(tmp, ec);
    return fail("writing " + entry_path().string());
  }
  return {};
}

Result<> Autostart::disable() const {
  std::error_code ec;
  fs::remove(entry_path(), ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace quolla::gtk
