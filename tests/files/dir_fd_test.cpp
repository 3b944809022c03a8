// The folder handle's operations on every system: names made only when free, moves that never
// replace, and names beyond ASCII as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "files/rig.hpp"
#include "quolla-core/sys/dir_fd.hpp"
#include "quolla-core/sys/path_text.hpp"
#include "support/temp_dir.hpp"

namespace quolla::sys {
namespace {

namespace fs = std::filesystem;
using quolla::test::read_text;
using quolla::test::TempDir;
using quolla::test::write_text;

const std::string kName = "na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC.txt";  // "naïve 日本.txt"

void write(const FileFd& file, std::string_view text) {
  ASSERT_TRUE(file.write_all({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

TEST(DirFd, NamesAreMadeOnlyWhenFree) {
  TempDir tmp;
  auto dir = open_folder(tmp.path());
  ASSERT_TRUE(dir) << dir.error().message;

  auto file = create_file(*dir, kName);
  ASSERT_TRUE(file && *file) << (file ? "taken" : file.error().message);
  write(**file, "abc");
  ASSERT_TRUE((*file)->sync());
  ASSERT_TRUE((*file)->close());
  EXPECT_EQ(read_text(tmp.path() / utf8_path(kName)), "abc");
  // Taken, by a file or a folder.
  EXPECT_EQ(create_file(*dir, kName).value(), std::nullopt);
  ASSERT_EQ(make_subfolder(*dir, "Sub").value(), true);
  EXPECT_EQ(make_subfolder(*dir, "Sub").value(), false);
  EXPECT_EQ(make_subfolder(*dir, kName).value(), false);
  EXPECT_EQ(create_file(*dir, "Sub").value(), std::nullopt);

  // Folders open by name inside the folder; a file is no folder, a missing name is an error.
  auto sub = open_subfolder(*dir, "Sub");
  ASSERT_TRUE(sub) << sub.error().message;
  ASSERT_TRUE(create_file(*sub, kName).value());
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / "Sub" / utf8_path(kName)));
  EXPECT_FALSE(open_subfolder(*dir, kName));
  EXPECT_FALSE(open_subfolder(*dir, "none"));
  EXPECT_FALSE(open_folder(tmp.path() / utf8_path(kName)));
  EXPECT_GT(free_space(*dir).value(), 0u);
}

// A name longer than the system takes is refused as too long, never cut to one it takes.
TEST(DirFd, NamesTooLongAreRefused) {
  TempDir tmp;
  auto dir = open_folder(tmp.path()).value();
  const std::string name(70'000, 'n');
  auto refusal = [](const auto& result) { return result ? std::string("not refused") : result.error().message; };
  for (const auto& why : {refusal(create_file(dir, name)), refusal(make_subfolder(dir, name)),
                          refusal(open_subfolder(dir, name)), refusal(remove_file(dir, name))})
    EXPECT_NE(why.find("too long"), std::string::npos) << why;
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(DirFd, MovesNeverReplace) {
  TempDir tmp;
  auto dir = open_folder(tmp.path()).value();
  write_text(tmp / "part", "new");
  write_text(tmp / "kept", "old");
  fs::create_directory(tmp / "folder");

  EXPECT_FALSE(move_no_replace(dir, "part", "kept"));
  EXPECT_FALSE(move_no_replace(dir, "part", "folder"));
  EXPECT_FALSE(move_no_replace(dir, "none", "other"));
  EXPECT_EQ(read_text(tmp / "kept"), "old");
  EXPECT_EQ(read_text(tmp / "part"), "new");

  ASSERT_TRUE(move_no_replace(dir, "part", kName));
  EXPECT_EQ(read_text(tmp.path() / utf8_path(kName)), "new");
  EXPECT_FALSE(fs::exists(tmp / "part"));

  ASSERT_TRUE(remove_file(dir, kName));
  EXPECT_FALSE(fs::exists(tmp.path() / utf8_path(kName)));
  EXPECT_FALSE(remove_file(dir, kName));
  // Only files: a folder stays.
  EXPECT_FALSE(remove_file(dir, "folder"));
  EXPECT_TRUE(fs::is_directory(tmp / "folder"));
}

TEST(DirFd, FoldersAreListedCheckedAndRemoved) {
  TempDir tmp, outside;
  auto dir = open_folder(tmp.path()).value();
  ASSERT_TRUE(make_subfolder(dir, "Sub").value());
  ASSERT_TRUE(make_subfolder(dir, kName).value());
  write_text(tmp / "Sub" / "f", "x");
  write_text(tmp / "file", "x");
  const bool links = quolla::test::make_link(outside.path(), tmp / "link");
  auto names = list_names(dir).value();
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{"Sub", "file", kName};
  if (links) expected.push_back("link");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  // Only a real folder of this user opens as one.
  EXPECT_TRUE(open_own_subfolder(dir, "Sub").value());
  EXPECT_FALSE(open_own_subfolder(dir, "file").value());
  if (links) {
    EXPECT_FALSE(open_own_subfolder(dir, "link").value());
  }
  EXPECT_FALSE(open_own_subfolder(dir, "none"));

  // Only empty folders go, never a file or a link.
  EXPECT_FALSE(remove_folder(dir, "Sub"));
  EXPECT_FALSE(remove_folder(dir, "file"));
  if (links) {
    EXPECT_FALSE(remove_folder(dir, "link"));
  }
  EXPECT_TRUE(fs::exists(outside.path()));
  ASSERT_TRUE(remove_file(open_subfolder(dir, "Sub").value(), "f"));
  EXPECT_TRUE(remove_folder(dir, "Sub"));
  EXPECT_TRUE(remove_folder(dir, kName));
  EXPECT_FALSE(fs::exists(tmp / "Sub"));
}

// A folder marked in use is not opened as unused; one opened as unused cannot be marked in use,
// and is removed through its handle's parent while that handle stays open.
TEST(DirFd, FoldersInUseAreLeftAlone) {
  TempDir tmp;
  auto dir = open_folder(tmp.path()).value();
  ASSERT_TRUE(make_subfolder(dir, "Sub").value());
  {
    auto held = open_subfolder(dir, "Sub").value();
    ASSERT_TRUE(mark_in_use(held));
    EXPECT_EQ(open_unused_subfolder(dir, "Sub").value(), std::nullopt);
  }
  auto unused = open_unused_subfolder(dir, "Sub").value();
  ASSERT_TRUE(unused);
  {
    auto other = open_subfolder(dir, "Sub");
    EXPECT_FALSE(other && mark_in_use(*other));
  }
  EXPECT_TRUE(remove_folder(dir, "Sub"));
  unused.reset();
  EXPECT_FALSE(fs::exists(tmp / "Sub"));
#ifndef _WIN32  // a folder open elsewhere cannot be removed there
  ASSERT_TRUE(make_subfolder(dir, "Gone").value());
  auto gone = open_subfolder(dir, "Gone").value();
  fs::remove(tmp / "Gone");
  EXPECT_FALSE(mark_in_use(gone));
#endif
}

TEST(DirFd, FilesReadBackWithTheirTimes) {
  TempDir tmp;
  auto dir = open_folder(tmp.path()).value();
  auto file = std::move(*create_file(dir, kName).value());
  write(file, std::string(100'000, 'x'));
  constexpr std::int64_t kTime = 1'000'000'000;  // 2001-09-09
  ASSERT_TRUE(file.set_modified(kTime));
  ASSERT_TRUE(file.close());
  const auto written = fs::last_write_time(tmp.path() / utf8_path(kName));
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch())
                .count(),
            kTime);

  auto reading = open_for_reading(tmp.path() / utf8_path(kName));
  ASSERT_TRUE(reading) << reading.error().message;
  std::array<std::uint8_t, 65536> buffer{};
  std::size_t total = 0;
  for (;;) {
    auto n = reading->read_some(buffer);
    ASSERT_TRUE(n) << n.error().message;
    if (*n == 0) break;
    total += *n;
  }
  EXPECT_EQ(total, 100'000u);
  EXPECT_FALSE(open_for_reading(tmp / "none"));
}

}  // namespace
}  // namespace quolla::sys
