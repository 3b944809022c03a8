// The folder handle's operations on every system: names made only when free, moves that never
// replace, and names beyond ASCII as they are.
#include <gtest/gtest.h>

#include <array>
#include <chrono>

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
