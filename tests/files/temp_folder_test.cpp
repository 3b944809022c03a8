// The clipboard folder: opened only as a real folder of this user, and only the numbered copies no
// running program holds removed from it, never through a link; a copy's files are found under any
// spelling of their path.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>

#include "files/rig.hpp"
#include "quolla-core/files/manifest.hpp"
#include "quolla-core/files/temp_folder.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

// After asio, which needs winsock2.h before windows.h.
#ifdef _WIN32
#include <windows.h>
#endif

namespace quolla::files::test {
namespace {

namespace fs = std::filesystem;
using quolla::test::TempDir;

// Writes a file, making the folders above it.
void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  quolla::test::write_text(p, text);
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(TempFolder, OpensOnlyRealFoldersOfThisUser) {
  TempDir dir;
  const auto folder = dir / "cache" / "quolla" / "Quolla Clipboard";
  ASSERT_TRUE(open_temp_folder(folder));
#ifndef _WIN32  // the Windows access lists are tested in the Windows layers' tests
  for (const auto& p : {folder, folder.parent_path()})
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
#endif

  // Either level a link to a folder of projects: refused, and nothing there is touched.
  TempDir projects;
  write_text(projects / "2023" / "main.c", "int main;");
  set_mtime(projects / "2023", now_seconds() - 3 * 86'400);
  for (const char* linked : {"quolla", "Quolla Clipboard"}) {
    SCOPED_TRACE(linked);
    TempDir base;
    const auto at = base / "quolla" / "Quolla Clipboard";
    fs::create_directories(base / "quolla");
    const auto link = linked == std::string("quolla") ? base / "quolla" : at;
    fs::remove(link);
    if (!quolla::test::make_link(projects.path(), link)) continue;  // wine makes no links
    auto opened = open_temp_folder(at);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, link.string() + " is not a folder of this user");
    EXPECT_TRUE(fs::exists(projects / "2023" / "main.c"));
  }
#ifndef _WIN32
  // Another user's folder, where this test may hand one over.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.parent_path().c_str(), 4242, 4242), 0);
    auto opened = open_temp_folder(folder);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, folder.parent_path().string() + " is not a folder of this user");
  }
#endif
}

// What the clean-up at start removes: copies, whole and never through a link, unless another run
// holds them or the clipboard names them. Those it names and no run holds, this run takes over,
// held in use as its own copies are. Everything else stays.
TEST(TempFolder, OnlyCopiesNoRunHoldsAndTheClipboardDoesNotNameAreRemoved) {
  TempDir dir, outside;
  write_text(outside / "keep", "x");
  auto folder = sys::open_folder(dir.path()).value();
  write_text(dir / "11" / "inner" / "f", "old copy");
  const bool links = quolla::test::make_link(outside.path(), dir / "11" / "inner" / "link");
  write_text(dir / "12" / "f", "named copy");
  write_text(dir / "12" / "inner" / "g", "abc");
  // Held by a run that still goes on.
  auto held = make_copy_folder(folder, "14");
  ASSERT_TRUE(held) << held.error().message;
  write_text(dir / "14" / "f", "held copy");
  write_text(dir / "notes" / "f", "the user's own");
  write_text(dir / "15", "a file with a copy's name");
  if (links) quolla::test::make_link(outside.path(), dir / "16");

  auto taken = clean_temp_folder(folder, dir.path(), std::set<std::string>{"12", "14", "notes", "99"});
  EXPECT_FALSE(fs::exists(dir / "11"));
  EXPECT_TRUE(fs::exists(dir / "12" / "inner" / "g"));
  EXPECT_TRUE(fs::exists(dir / "14" / "f"));
  EXPECT_TRUE(fs::exists(dir / "notes" / "f"));
  EXPECT_TRUE(fs::exists(dir / "15"));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  if (links) {
    EXPECT_TRUE(fs::is_symlink(dir / "16"));
  }
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken.begin()->first, "12");
  // On the disk: "12", "12/inner" and both files a block each.
  EXPECT_EQ(copy_disk_bytes(dir / "12"), 4 * 4096u);
  EXPECT_EQ(copy_disk_bytes(dir / "11"), std::nullopt);

  // Taken over, it stays through another run's clean-up; once let go, it goes, as does the copy
  // its run lets go of.
  EXPECT_TRUE(clean_temp_folder(folder, dir.path(), std::set<std::string>{}).empty());
  EXPECT_TRUE(fs::exists(dir / "12" / "f"));
  taken.clear();
  *held = sys::DirFd();
  clean_temp_folder(folder, dir.path(), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(dir / "12"));
  EXPECT_FALSE(fs::exists(dir / "14"));
}

// A transfer makes entries as deep as an offer's names go: a copy is removed down to there. What
// lies deeper was not made by a transfer; it stays, with a warning that names the copy.
TEST(TempFolder, CopiesAreRemovedDownToTheDeepestLevelAnOfferMakes) {
  TempDir dir;
  auto folder = sys::open_folder(dir.path()).value();
  // The levels below a copy: the deepest an offer's name has, and one more.
  auto nested = [&](const std::string& copy, std::size_t levels) {
    fs::path p = dir / copy;
    for (std::size_t i = 0; i < levels; ++i) p /= "d";
    fs::create_directories(p);
    write_text(p.parent_path() / "f", "x");
  };
  nested("11", kMaxOfferDepth);
  nested("12", kMaxOfferDepth + 1);
  quolla::test::LogCapture log;
  clean_temp_folder(folder, dir.path(), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(dir / "11"));
  EXPECT_TRUE(fs::exists(dir / "12"));
  EXPECT_FALSE(log.contains((dir / "11").string()));
  EXPECT_TRUE(log.contains("warning quolla_core::files::temp_folder: couldn't remove copied files in " +
                           (dir / "12").string() + ": "));
}

TEST(TempFolder, ACopyIsFoundUnderAnySpellingOfItsPath) {
  TempDir dir;
  const auto folder = dir / "clip";
  fs::create_directories(folder / "7");
  const bool links = quolla::test::make_link(folder, dir / "alias");
  struct Case {
    fs::path file;
    std::set<std::string> names;
  };
  std::vector<Case> cases = {
      {folder / "7" / "a.txt", {"7"}},
      {dir / "." / "clip" / "8" / "b.txt", {"8"}},
      {folder / "x" / ".." / "9" / "c.txt", {"9"}},
      {folder / "7", {"7"}},
      {folder, {}},
      {dir / "other" / "7" / "a.txt", {}},
  };
  if (links) cases.push_back({dir / "alias" / "10" / "d.txt", {"10"}});
  for (const auto& c : cases) {
    EXPECT_EQ(copies_holding(folder, {c.file}), c.names) << c.file;
    EXPECT_EQ(copies_holding(dir / "." / "clip", {c.file}), c.names) << c.file;
  }
  EXPECT_EQ(copies_holding(folder, {folder / "7" / "a", dir / "b", folder / "8" / "c"}),
            (std::set<std::string>{"7", "8"}));
}

#ifdef _WIN32
// Windows finds a name in any case, and a long name under its short (8.3) name too; the
// temporary folder itself is often given in its short form.
TEST(TempFolder, ACopyIsFoundUnderTheSpellingsWindowsTakes) {
  TempDir dir;
  const auto folder = dir / "Quolla Clipboard";
  const auto file = folder / "7" / "a long name.txt";
  write_text(file, "x");
  auto cased = [](const fs::path& p, bool upper) {
    std::wstring text = p.native();
    const auto size = static_cast<DWORD>(text.size());
    upper ? CharUpperBuffW(text.data(), size) : CharLowerBuffW(text.data(), size);
    return fs::path(text);
  };
  auto short_form = [](const fs::path& p) {
    std::wstring text(MAX_PATH, L'\0');
    text.resize(GetShortPathNameW(p.c_str(), text.data(), static_cast<DWORD>(text.size())));
    EXPECT_FALSE(text.empty()) << p;
    return fs::path(text);
  };
  for (const auto& at : {folder, cased(folder, true), short_form(folder)})
    for (const auto& named : {file, cased(file, true), cased(file, false), short_form(file)})
      EXPECT_EQ(copies_holding(at, {named}), std::set<std::string>{"7"}) << at << " " << named;
}
#endif

}  // namespace
}  // namespace quolla::files::test
