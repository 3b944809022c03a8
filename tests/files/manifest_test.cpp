// Building a manifest from chosen paths.
#include <gtest/gtest.h>

#include "files/rig.hpp"
#include "quolla-core/files/manifest.hpp"
#include "support/temp_dir.hpp"

namespace quolla::files::test {
namespace {

namespace fs = std::filesystem;
using protocol::OfferFile;
using quolla::test::TempDir;
using quolla::test::write_text;

Result<FileManifest> manifest(std::vector<fs::path> paths) { return build_manifest(paths); }

TEST(Manifest, EntriesAndSources) {
  TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  write_text(dir / "a" / "photo.jpg", "12345");
  write_text(dir / "b" / "photo.jpg", "1");
  fs::create_directories(dir / "Photos" / "2024");
  write_text(dir / "Photos" / "2024" / "a.jpg", "xy");
  fs::create_directory(dir / "Empty");
  for (auto p : {"a/photo.jpg", "b/photo.jpg", "Photos/2024/a.jpg", "Photos/2024", "Photos", "Empty"})
    set_mtime(dir / p, 1'000'000'000);
  set_mtime(dir / "b" / "photo.jpg", -157'766'400);  // 1965
  // Wine keeps no time before 1970 (the file keeps its own): the rule for those is checked where
  // the file system has them.
  const bool kept_1965 = mtime(dir / "b" / "photo.jpg") == -157'766'400;
  if (!kept_1965) set_mtime(dir / "b" / "photo.jpg", 0);

  auto m = manifest({dir / "a" / "photo.jpg", dir / "b" / "photo.jpg", dir / "Photos", dir / "Empty"}).value();
  const std::int64_t t = 1'000'000'000;
  EXPECT_EQ(m.files, (std::vector<OfferFile>{{"photo.jpg", 5, t, false},
                                             {"photo.jpg (2)", 1, 0, false},
                                             {"Photos", 0, t, true},
                                             {"Photos/2024", 0, t, true},
                                             {"Photos/2024/a.jpg", 2, t, false},
                                             {"Empty", 0, t, true}}));
  EXPECT_EQ(m.sources,
            (std::vector<fs::path>{dir / "a" / "photo.jpg", dir / "b" / "photo.jpg", dir / "Photos",
                                   dir / "Photos" / "2024", dir / "Photos" / "2024" / "a.jpg", dir / "Empty"}));
}

TEST(Manifest, LinksAreLeftOut) {
  TempDir dir;
  fs::create_directory(dir / "d");
  write_text(dir / "file", "x");
  if (!quolla::test::make_link(dir / "file", dir / "d" / "link")) GTEST_SKIP() << "this system makes no links";
  ASSERT_TRUE(quolla::test::make_link(dir / "d", dir / "d" / "loop"));
  ASSERT_TRUE(quolla::test::make_link(dir / "file", dir / "top"));
  auto m = manifest({dir / "top", dir / "d"}).value();
  EXPECT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].path, "d");
  EXPECT_EQ(manifest({dir / "top"}).error().message, "nothing to send");
  EXPECT_EQ(manifest({}).error().message, "nothing to send");
  // A link's name stays taken: the file after it is renamed.
  fs::create_directory(dir / "other");
  write_text(dir / "other" / "top", "y");
  EXPECT_EQ(manifest({dir / "top", dir / "other" / "top"}).value().files[0].path, "top (2)");
}

TEST(Manifest, Failures) {
  TempDir dir;
  EXPECT_EQ(manifest({dir / "missing"}).error().message, "can't read " + (dir / "missing").string());

#ifndef _WIN32  // Windows locks a folder with its access list, not with modes
  fs::create_directories(dir / "d" / "locked");
  fs::permissions(dir / "d" / "locked", fs::perms::none);
  if (::geteuid() != 0) {  // root reads any folder
    EXPECT_TRUE(manifest({dir / "d"})
                    .error()
                    .message.starts_with("IO error for operation on " + (dir / "d" / "locked").string() +
                                         ": Permission denied"));
  }
#endif

  // The walk stops at the size an offer may have; a sparse file stands in for a huge one.
  fs::create_directory(dir / "big");
  write_text(dir / "big" / "a", "");
  std::error_code ec;
  fs::resize_file(dir / "big" / "a", std::uint64_t{1} << 40, ec);
  if (ec) GTEST_SKIP() << "no sparse file of 1 TiB here: " << ec.message();
  write_text(dir / "big" / "b", "1");
  EXPECT_EQ(manifest({dir / "big"}).error().message, "too much to send: the limit is 1 TiB");
}

}  // namespace
}  // namespace quolla::files::test
