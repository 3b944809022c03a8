// The stored documents and their folders are the user's alone: modes 0600 and 0700 on Linux.
// The Windows build checks its access lists in tests/windows/system_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/config/store.hpp"
#include "support/temp_dir.hpp"

namespace quolla::config {
namespace {

unsigned mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(Identity, MissingFileIsMadeOwnerOnly) {
  test::TempDir dir;
  auto path = dir / "data" / "identity.json";
  ASSERT_TRUE(load_identity(path));
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(Store, SaveCreatesPrivateFoldersAndOwnerOnlyDocument) {
  test::TempDir dir;
  auto data = dir / "a" / "b";
  auto path = settings_path(data);
  ASSERT_TRUE(save_settings(path, default_settings()));
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_FALSE(fs::exists(temp_path(path)));
}

}  // namespace
}  // namespace quolla::config
