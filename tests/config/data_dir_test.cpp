/*
 * Tests how the config helpers choose folders from environment variables: the data folder, the
 * default save folder and the clipboard cache folder. It also covers preparing a private folder
 * and two small helpers. Every variable change goes through EnvGuard, whose destructor restores
 * the values seen before, so no test leaks variables into another.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>

#include "quolla-core/config/data_dir.hpp"
#include "support/temp_dir.hpp"

namespace quolla::config {
namespace {

// Sets or clears environment variables for one test and restores them after.
class EnvGuard {
 public:
  // Records the current value, or its absence, before applying the new one. A name set twice is
  // saved twice, and the reverse restore leaves it at its value from before the first call.
  void set(const char* name, std::optional<std::string> value) {
    const char* old = getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    apply(name, value);
  }
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }

 private:
  // An empty string is still set as a value; only nullopt removes the variable, and resolution
  // treats those two cases differently.
  static void apply(const char* name, const std::optional<std::string>& v) {
    if (v) setenv(name, v->c_str(), 1);
    else unsetenv(name);
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(DataDir, Resolution) {
  test::TempDir dir;
  {
    EnvGuard env;
    env.set("QUOLLA_HOME", dir.path().string());
    EXPECT_EQ(resolve_data_dir(), dir.path());
    EXPECT_EQ(settings_path(resolve_data_dir()), dir / "settings.json");
  }
  {
    EnvGuard env;
    // An empty QUOLLA_HOME is still honoured: the folder comes out empty, so each helper here
    // yields a bare relative name.
    env.set("QUOLLA_HOME", "");
    EXPECT_EQ(settings_path(resolve_data_dir()), fs::path("settings.json"));
    EXPECT_EQ(identity_path(resolve_data_dir()), fs::path("identity.json"));
    EXPECT_EQ(peers_path(resolve_data_dir()), fs::path("peers.json"));
    EXPECT_EQ(layout_path(resolve_data_dir()), fs::path("layout.json"));
    EXPECT_EQ(logs_dir(resolve_data_dir()), fs::path("logs"));
  }
  {
    EnvGuard env;
    // With QUOLLA_HOME unset, XDG_CONFIG_HOME/Quolla is used; without that, HOME/.config/Quolla.
    env.set("QUOLLA_HOME", std::nullopt);
    env.set("XDG_CONFIG_HOME", dir.path().string());
    EXPECT_EQ(resolve_data_dir(), dir / "Quolla");
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("HOME", (dir / "home").string());
    EXPECT_EQ(resolve_data_dir(), dir / "home" / ".config" / "Quolla");
  }
}

TEST(DataDir, SaveFolderFallbacks) {
  test::TempDir dir;
  EnvGuard env;
  env.set("HOME", (dir / "home").string());
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  fs::create_directories(dir / "config");
  EXPECT_EQ(default_save_dir(), dir / "home" / "Quolla");  // no downloads folder configured
  // The entry is read with the comment line skipped and $HOME expanded from the HOME variable.
  test::write_text(dir / "config" / "user-dirs.dirs", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  EXPECT_EQ(default_save_dir(), dir / "home" / "Downloads" / "Quolla");
}

TEST(DataDir, ClipboardFolderIsPrivate) {
  test::TempDir dir;
  EnvGuard env;
  // On disk in the user's cache folder, never in the memory-backed runtime folder.
  env.set("XDG_RUNTIME_DIR", (dir / "run").string());
  env.set("XDG_CACHE_HOME", (dir / "cache").string());
  EXPECT_EQ(clipboard_temp_dir(), dir / "cache" / "quolla" / "Quolla Clipboard");
  // A relative XDG_CACHE_HOME is ignored, and HOME/.cache is used instead.
  env.set("XDG_CACHE_HOME", "relative");
  env.set("HOME", (dir / "home").string());
  EXPECT_EQ(clipboard_temp_dir(), dir / "home" / ".cache" / "quolla" / "Quolla Clipboard");

  // The folder does not exist yet, so the first call creates it.
  ASSERT_TRUE(prepare_private_dir(dir / "clip"));
  fs::permissions(dir / "clip", fs::perms::all);
  ASSERT_TRUE(prepare_private_dir(dir / "clip"));  // widened access is narrowed again
  EXPECT_EQ(fs::status(dir / "clip").permissions() & fs::perms::all, fs::perms::owner_all);
  if (getuid() == 0) {
    // A folder planted by another user is refused.
    ASSERT_EQ(chown((dir / "clip").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(prepare_private_dir(dir / "clip"));
  }
}

TEST(DataDir, DeviceNameAndClock) {
  EXPECT_FALSE(default_device_name().empty());
  EXPECT_GT(now_ms(), 1'600'000'000'000u);
}

}  // namespace
}  // namespace quolla::config
