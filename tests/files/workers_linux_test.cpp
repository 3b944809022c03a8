// A failure only Linux can bring about in a test: a file-size limit standing in for a full disk.
#include <sys/resource.h>
#include <csignal>

#include <gtest/gtest.h>

#include "files/rig.hpp"

namespace quolla::files::test {
namespace {

namespace fs = std::filesystem;
using quolla::test::write_text;

TEST(Workers, AWriteThatFailsLeavesNothingPartial) {
  Folders f;
  write_text(f.src / "small.txt", "fits");
  write_pattern(f.src / "large.bin", 300'000);
  auto manifest = manifest_of({f.src / "small.txt", f.src / "large.bin"});

  // A file-size limit makes writes past it fail as a full disk would.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Rig rig;
  auto out = rig.transfer(manifest, Rig::plan(manifest.files, f.dst));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(out.received.ending(), "File too large (os error 27)");
  EXPECT_EQ(quolla::test::read_text(f.dst / "small.txt"), "fits");
  EXPECT_FALSE(fs::exists(f.dst / "large.bin"));
  EXPECT_TRUE(partial_files(f.dst).empty());
}

}  // namespace
}  // namespace quolla::files::test
