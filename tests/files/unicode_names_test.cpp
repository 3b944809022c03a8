// Names outside ASCII on their way between the program's UTF-8 text and the file system: what is
// sent carries the names as they are on disk, and what is saved lands under the names sent.
#include <gtest/gtest.h>

#include "quolla-core/files/manifest.hpp"
#include "quolla-core/files/safe_name.hpp"
#include "quolla-core/files/targets.hpp"
#include "quolla-core/sys/path_text.hpp"
#include "support/temp_dir.hpp"

namespace quolla::files {
namespace {

namespace fs = std::filesystem;
using protocol::OfferFile;
using quolla::test::TempDir;
using quolla::test::write_text;

std::string text(std::u8string_view name) { return std::string(name.begin(), name.end()); }

TEST(UnicodeNames, TextAndPathsAgree) {
  for (std::u8string_view name : {u8"r\u00e9sum\u00e9.txt", u8"\u65e5\u672c\u8a9e", u8"\U0001F600 smile", u8"plain"}) {
    EXPECT_EQ(sys::utf8_path(text(name)), fs::path(name)) << text(name);
    EXPECT_EQ(sys::path_utf8(fs::path(name)), text(name));
  }
}

TEST(UnicodeNames, SentAndSavedUnderTheirNames) {
  TempDir from;
  const fs::path folder = from.path() / u8"r\u00e9sum\u00e9";
  fs::create_directories(folder / u8"caf\u00e9");
  write_text(folder / u8"caf\u00e9" / u8"na\u00efve \u65e5\u672c.txt", "abc");

  auto m = build_manifest(std::vector{folder});
  ASSERT_TRUE(m) << m.error().message;
  std::vector<std::string> names;
  for (const auto& f : m->files) names.push_back(f.path);
  EXPECT_EQ(names, (std::vector<std::string>{text(u8"r\u00e9sum\u00e9"), text(u8"r\u00e9sum\u00e9/caf\u00e9"),
                                             text(u8"r\u00e9sum\u00e9/caf\u00e9/na\u00efve \u65e5\u672c.txt")}));
  EXPECT_EQ(m->sources.back(), folder / u8"caf\u00e9" / u8"na\u00efve \u65e5\u672c.txt");
  // A name the user chose is shown as it was chosen.
  const auto missing = build_manifest(std::vector{from.path() / u8"\u00e0 \u00e9t\u00e9"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.ends_with(text(u8"\u00e0 \u00e9t\u00e9"))) << missing.error().message;

  // Saved into a folder that already holds the top name: the copy is renamed beside it.
  TempDir into;
  fs::create_directory(into.path() / u8"r\u00e9sum\u00e9");
  const auto targets = target_paths(m->files, into.path(), ConflictPolicy::rename);
  ASSERT_TRUE(targets) << targets.error().message;
  const fs::path top = into.path() / u8"r\u00e9sum\u00e9 (2)";
  EXPECT_EQ(*targets, (TargetList{top, top / u8"caf\u00e9", top / u8"caf\u00e9" / u8"na\u00efve \u65e5\u672c.txt"}));
  EXPECT_EQ(partial_path(top / u8"\u00e9t\u00e9.txt"), top / u8"\u00e9t\u00e9.txt.quollapart");
  EXPECT_EQ(safe_relative_name(text(u8"caf\u00e9/x")), fs::path(u8"caf\u00e9") / "x");
}

}  // namespace
}  // namespace quolla::files
