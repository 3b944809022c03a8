// Launch at login through an XDG autostart entry, and bringing it in line with the setting.
#include <gtest/gtest.h>

#include "shell/app/setup.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace quolla::gtk {
namespace {

TEST(Autostart, TheEntryStartsThisProgramHidden) {
  test::TempDir dir;
  // The program path holds a space and double quotes, to follow the quoting all the way into the
  // written entry.
  Autostart autostart(dir / "autostart", "/opt/My \"Apps\"/quolla");
  EXPECT_EQ(autostart.is_enabled(), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled(), true);
  auto entry = test::read_text(autostart.entry_path());
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Quolla\n"), std::string::npos);
  // In the file, each quote inside the path has a doubled backslash before it: one escape for the
  // quoted Exec argument and one for the key file's string escaping.
  EXPECT_NE(entry.find("Exec=\"/opt/My \\\\\"Apps\\\\\"/quolla\" --minimized\n"), std::string::npos) << entry;
  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(autostart.is_enabled(), false);
}

TEST(Autostart, ExecQuotesWhatTheFormatReserves) {
  EXPECT_EQ(autostart_exec("/usr/bin/quolla"), "\"/usr/bin/quolla\" --minimized");
  // The exact expected text fixes how each reserved character ($, backtick, backslash) is escaped
  // inside the quoted path; --minimized always stays outside the quotes.
  EXPECT_EQ(autostart_exec("/a$b`c\\d"), "\"/a\\\\$b\\\\`c\\\\\\d\" --minimized");
}

TEST(LaunchAtLogin, FollowsTheSettingAndReportsWhatFails) {
  test::TempDir dir;
  Autostart autostart(dir / "autostart", "/usr/bin/quolla");
  app::apply_launch_at_login(autostart, true);
  EXPECT_EQ(autostart.is_enabled(), true);
  app::apply_launch_at_login(autostart, true);  // already so: untouched
  EXPECT_EQ(autostart.is_enabled(), true);
  app::apply_launch_at_login(autostart, false);
  EXPECT_EQ(autostart.is_enabled(), false);

  test::write_text(dir / "file", "");
  // A regular file sits where the entry's parent folder must go, so creating the folder fails.
  // apply_launch_at_login logs that failure and does not stop the test.
  Autostart blocked(dir / "file" / "autostart", "/usr/bin/quolla");  // its folder cannot exist
  test::LogCapture log;
  app::apply_launch_at_login(blocked, true);
  EXPECT_TRUE(log.contains("couldn't change launch at login: creating"));
}

}  // namespace
}  // namespace quolla::gtk
