// File drags arrive as a text/uri-list; only local files become paths.
#include <gtest/gtest.h>

#include "shell/gtk/main_window.hpp"

namespace quolla::gtk {
namespace {

TEST(FileDrops, LocalFilesOfAUriListBecomePaths) {
  EXPECT_EQ(paths_from_uri_list("file:///home/me/a%20b.txt\r\n# a comment\r\nhttps://example.invalid/x\r\n"
                                "file:///tmp/%C3%BC\r\n\r\n"),
            (std::vector<std::string>{"/home/me/a b.txt", "/tmp/ü"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());
  EXPECT_TRUE(paths_from_uri_list("file://otherhost/x\n").empty());
}

}  // namespace
}  // namespace quolla::gtk
