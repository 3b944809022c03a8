// File lists as URIs (text/uri-list), the way the X11 clipboard carries files.
#include <gtest/gtest.h>

#include "quolla-core/clipboard/file_list.hpp"

namespace quolla::clipboard {
namespace {

namespace fs = std::filesystem;

TEST(ClipboardFilePath, DecodesLocalUrisAndTakesPathsAsTheyStand) {
  const fs::path cwd = fs::current_path();
  struct Case {
    const char* entry;
    std::optional<fs::path> path;
  };
  const Case cases[] = {
      {"file:///tmp/a%20b", fs::path("/tmp/a b")},
      {"FILE://localhost/tmp/a%20b", fs::path("/tmp/a b")},
      {"file:///tmp/100%", fs::path("/tmp/100%")},
      {"file:///tmp/%2", fs::path("/tmp/%2")},
      {"file:///tmp/%zz%", fs::path("/tmp/%zz%")},
      {"file:///tmp/%\xC3\xA9", fs::path("/tmp/%\xC3\xA9")},
      {"file:///tmp/%C3%A9", fs::path("/tmp/\xC3\xA9")},
      {"file:///tmp/%FFx", fs::path("/tmp/\xEF\xBF\xBDx")},
      {"file:///tmp/x/../y/./z", fs::path("/tmp/y/z")},
      // A plain path is a name as it stands: a percent sign in it is part of the name.
      {"/tmp/a%20b", fs::path("/tmp/a%20b")},
      {"/tmp/\xFFx", fs::path("/tmp/\xEF\xBF\xBDx")},
      {"rel/a", cwd / "rel/a"},
      // Another computer's files, or no path at all.
      {"file://server/share/a", std::nullopt},
      {"file://localhostile/a", std::nullopt},
      {"file:relative", std::nullopt},
      {"file://", std::nullopt},
      {"", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(clipboard_file_path(c.entry), c.path);
  }
}

TEST(UriList, RoundTripsPathsWithAnyCharacter) {
  const std::vector<fs::path> paths = {"/tmp/plain", "/tmp/two words/%25 #?", "/tmp/\xC3\xA9t\xC3\xA9"};
  const std::string list = uri_list(paths);
  EXPECT_EQ(list.substr(0, 19), "file:///tmp/plain\r\n");
  std::vector<fs::path> back;
  for (const auto& entry : uri_list_entries("# a comment\r\n\r\n" + list)) back.push_back(*clipboard_file_path(entry));
  EXPECT_EQ(back, paths);
  EXPECT_EQ(uri_list_entries("file:///a\nfile:///b"), (std::vector<std::string>{"file:///a", "file:///b"}));
}

}  // namespace
}  // namespace quolla::clipboard
