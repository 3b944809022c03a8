// Offered names, offers as a whole, and where their files go.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quolla-core/device.hpp"
#include "quolla-core/files/manifest.hpp"
#include "quolla-core/files/offer.hpp"
#include "quolla-core/files/safe_name.hpp"
#include "quolla-core/files/targets.hpp"
#include "support/temp_dir.hpp"

namespace quolla::files {
namespace {

namespace fs = std::filesystem;
using protocol::OfferFile;
using quolla::test::TempDir;
using quolla::test::write_text;

// Each case maps a raw offered name to its cleaned name; nullopt means nothing usable is left and
// the name is refused.
TEST(SafeNames, SanitizeName) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"a<b>.txt", "a_b_.txt"},
      {"q\"|?*:\\.txt", "q______.txt"},
      {"tab\there\x7F\xC2\x85", "tab_here__"},
      {"name. . ", "name"},
      {"...", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"  lead", "lead"},
      {"\xE3\x80\x80wide", "wide"},
      {"nul", "_nul"},
      {"Con.tar.gz", "_Con.tar.gz"},
      {"com1 .txt", "_com1 .txt"},
      {"LPT9", "_LPT9"},
      {"COM10.log", "COM10.log"},
      {"COM0", "COM0"},
      {"console", "console"},
      {std::string(300, 'x'), std::string(200, 'x')},
      {std::string(300, 'x') + ".pdf", std::string(200, 'x')},
      // A cut leaves no dot or space at the end, which Windows would drop, and no device's name.
      {std::string(199, 'x') + ". y", std::string(199, 'x')},
      {std::string(198, 'x') + " ." + std::string(50, 'y'), std::string(198, 'x')},
      {std::string(250, '.') + "x", std::nullopt},
      {"NUL" + std::string(197, ' ') + "x", "_NUL"},
      {"CON." + std::string(300, 'x'), "_CON." + std::string(195, 'x')},
  };
  // The input is printed on failure, since several inputs are long runs of one character.
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_name(in), out) << in;

  // Once a suffix may follow, the limit is in bytes too: 200 characters of two, three or four
  // bytes are cut further, between characters, to fit.
  for (const std::string one : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += one;
    // Rounds the byte limit down to whole characters; with the three-byte case the test at the end
    // shows 77 characters, 231 bytes, kept.
    const std::size_t fits = kMaxNameBytes / one.size() * one.size();
    EXPECT_EQ(sanitize_name(wide), wide.substr(0, fits)) << one.size();
    // The added "_" makes the kept prefix "_nul." five bytes, so only kMaxNameBytes - 5 bytes are
    // left for the wide part, again rounded down to whole characters.
    EXPECT_EQ(sanitize_name("nul." + wide), "_nul." + wide.substr(0, (kMaxNameBytes - 5) / one.size() * one.size()));
  }
  // 100 characters of three bytes are 300 bytes and keep the first 77.
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";
  EXPECT_EQ(sanitize_name(euros), euros.substr(0, 77 * 3));
}

// Each case maps a relative path as offered to its cleaned form, or to nullopt when the path is
// refused.
TEST(SafeNames, SafeRelativeName) {
  const std::vector<std::pair<std::string, std::optional<fs::path>>> cases{
      {"a/../b", std::nullopt},
      {"..", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"./a//b\\c", fs::path("a") / "b" / "c"},
      {"/etc/hosts", fs::path("etc") / "hosts"},
      {"C:\\x", fs::path("C_") / "x"},
      {"a/ . /b", std::nullopt},
      {"a/con/b", fs::path("a") / "_con" / "b"},
  };
  // Both separators split levels, empty and "." levels are dropped, a leading separator is
  // ignored, and any ".." or level cleaned to nothing refuses the whole path.
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_relative_name(in), out) << in;
  EXPECT_EQ(unsafe_path_error({"../x", 1, 0, false}).message, "unsafe path in transfer: ../x");
}

TEST(Offers, CheckOfferFiles) {
  const std::uint64_t tib = std::uint64_t{1} << 40;
  // Two names alike in their first 200 characters.
  const std::string long_a = std::string(200, 'n') + "A", long_b = std::string(200, 'n') + "B";
  // The case-only cases below expect invalid on Windows and ok elsewhere.
  const OfferCheck case_blind = kThisOs == Os::windows ? OfferCheck::invalid : OfferCheck::ok;
  struct Case {
    std::string what;
    std::vector<OfferFile> files;
    std::uint64_t total;
    OfferCheck check;
  };
  // Each case gives the files, the total the offer claims and the check read_offer must return.
  const std::vector<Case> cases{
      {"fine", {{"Photos", 0, 0, true}, {"Photos/a.jpg", 5, 0, false}, {"b", 2, 0, false}}, 7, OfferCheck::ok},
      {"wrong total", {{"a", 5, 0, false}}, 6, OfferCheck::invalid},
      {"exactly the limit", {{"a", tib, 0, false}}, tib, OfferCheck::ok},
      {"over the limit", {{"a", tib, 0, false}, {"b", 1, 0, false}}, tib + 1, OfferCheck::invalid},
      {"sum wraps", {{"a", ~std::uint64_t{0}, 0, false}, {"b", 2, 0, false}}, 1, OfferCheck::invalid},
      {"folder with a size", {{"d", 1, 0, true}}, 1, OfferCheck::invalid},
      {"unsafe", {{"a", 1, 0, false}, {"../b", 1, 0, false}}, 2, OfferCheck::unsafe_names},
      {"same name", {{"a", 1, 0, false}, {"./a", 1, 0, false}}, 2, OfferCheck::invalid},
      {"same once cleaned", {{"a<b", 1, 0, false}, {"a>b", 1, 0, false}}, 2, OfferCheck::invalid},
      {"separators", {{"d/x", 1, 0, false}, {"d\\x", 1, 0, false}}, 2, OfferCheck::invalid},
      {"below a file", {{"a", 1, 0, false}, {"a/b", 1, 0, false}}, 2, OfferCheck::invalid},
      {"file over a folder", {{"a/b/c", 1, 0, false}, {"a", 1, 0, false}}, 2, OfferCheck::invalid},
      {"folder twice", {{"d", 0, 0, true}, {"d/", 0, 0, true}}, 0, OfferCheck::invalid},
      // "a b" sorts between "a" and "a/x" when "/" is compared as it is.
      {"below a file, a neighbour between",
       {{"a", 1, 0, false}, {"a b", 1, 0, false}, {"a/x", 1, 0, false}},
       3,
       OfferCheck::invalid},
      {"beside a file", {{"a", 1, 0, false}, {"ab/x", 1, 0, false}, {"a b/x", 1, 0, false}}, 3, OfferCheck::ok},
      {"files in a folder", {{"a/x", 1, 0, false}, {"a/y", 1, 0, false}, {"a", 0, 0, true}}, 2, OfferCheck::ok},
      {"one folder spelled two ways", {{"./a/x", 1, 0, false}, {"a\\y", 1, 0, false}}, 2, OfferCheck::ok},
      // Two folders the cleaning makes one would be merged: refused as two files are.
      {"folders cut to one name", {{long_a + "/x", 1, 0, false}, {long_b + "/y", 1, 0, false}}, 2, OfferCheck::invalid},
      {"folders cut to one name, listed",
       {{long_a, 0, 0, true}, {long_a + "/x", 1, 0, false}, {long_b, 0, 0, true}, {long_b + "/y", 1, 0, false}},
       2,
       OfferCheck::invalid},
      {"folders cut to one name, deeper",
       {{"d/" + long_a + "/e/x", 1, 0, false}, {"d/" + long_a + "/f", 1, 0, false}, {"d/" + long_b + "/g", 1, 0, false}},
       3,
       OfferCheck::invalid},
      {"a folder and a file cut to one name",
       {{long_a, 1, 0, false}, {long_b + "/y", 1, 0, false}},
       2,
       OfferCheck::invalid},
      {"folders the same once cleaned", {{"a<b/x", 1, 0, false}, {"a>b/y", 1, 0, false}}, 2, OfferCheck::invalid},
      {"folders apart from a dot", {{"a./x", 1, 0, false}, {"a/y", 1, 0, false}}, 2, OfferCheck::invalid},
      // Windows takes names that differ only in case for one file; Linux keeps both.
      {"names apart in case", {{"d/a.txt", 1, 0, false}, {"d/A.TXT", 1, 0, false}}, 2, case_blind},
      {"folders apart in case", {{"D/a", 1, 0, false}, {"d/b", 1, 0, false}}, 2, case_blind},
      {"names apart in case beyond ASCII",
       {{"\xC3\xA9t\xC3\xA9", 1, 0, false}, {"\xC3\x89T\xC3\x89", 1, 0, false}},
       2,
       case_blind},
  };
  // Only the check is compared; what is printed is the case's description.
  for (const auto& c : cases) EXPECT_EQ(read_offer(c.files, c.total).check, c.check) << c.what;

  // 200'000 entries with distinct names are accepted, and one more makes the offer invalid.
  std::vector<OfferFile> many(200'000, OfferFile{"", 0, 0, false});
  for (std::size_t i = 0; i < many.size(); ++i) many[i].path = std::to_string(i);
  EXPECT_EQ(read_offer(many, 0).check, OfferCheck::ok);
  many.push_back({"x", 0, 0, false});
  EXPECT_EQ(read_offer(many, 0).check, OfferCheck::invalid);

  // Levels of one name, counted once it is cleaned.
  std::string deep = "d";
  // Each "/./d" adds a raw level that cleaning removes, so the name is kMaxOfferDepth levels deep
  // only after cleaning.
  for (std::size_t i = 1; i < kMaxOfferDepth; ++i) deep += "/./d";
  EXPECT_EQ(read_offer(std::vector<OfferFile>{{deep, 0, 0, true}}, 0).check, OfferCheck::ok);
  EXPECT_EQ(read_offer(std::vector<OfferFile>{{deep + "/d", 0, 0, true}}, 0).check, OfferCheck::invalid);
  std::string very_deep;
  // 8000 levels of "a", far past the limit, must be refused rather than walked.
  for (int i = 0; i < 8000; ++i) very_deep += "a/";
  EXPECT_EQ(read_offer(std::vector<OfferFile>{{very_deep, 0, 0, true}}, 0).check, OfferCheck::invalid);

  // The bytes of all names together, as offered.
  std::vector<OfferFile> long_names(kMaxOfferNameBytes / 8192, OfferFile{"", 0, 0, false});
  for (std::size_t i = 0; i < long_names.size(); ++i) {
    auto& name = long_names[i].path;
    name = std::to_string(i);
    while (name.size() < 8192) name += "/" + std::string(150, 'x');
    name.resize(8192, 'y');
  }
  EXPECT_EQ(read_offer(long_names, 0).check, OfferCheck::ok);
  // One byte more than the budget in total is enough to refuse the offer.
  long_names.back().path += 'y';
  EXPECT_EQ(read_offer(long_names, 0).check, OfferCheck::invalid);
}

TEST(Offers, Summary) {
  // Thirteen entries: a folder holding a 5-byte file and an empty folder, then ten 1-byte files.
  std::vector<OfferFile> files{{"Photos", 0, 0, true}, {"Photos/a.jpg", 5, 0, false}, {"Photos/b", 0, 0, true}};
  for (int i = 0; i < 10; ++i) files.push_back({fmt::format("f{}", i), 1, 0, false});
  auto s = offer_summary(files);
  // Entries under Photos fold into its line, so the shown list is Photos, then f0 to f6: eight
  // lines.
  ASSERT_EQ(s.files.size(), 8u);
  EXPECT_EQ(s.files[0], (ShownFile{"Photos", 5}));
  EXPECT_EQ(s.files[7], (ShownFile{"f6", 1}));
  // Eleven files are counted, a.jpg and the ten f files, with no folders.
  EXPECT_EQ(s.file_count, 11u);
}

TEST(Targets, UniqueNameAndVariants) {
  TempDir dir;
  // A free name comes back unchanged.
  EXPECT_EQ(unique_name(dir / "notes"), dir / "notes");
  for (auto n : {"notes", "notes (2)", "notes (3)"}) write_text(dir / n, "");
  // With notes, notes (2) and notes (3) present, the first free number is 4.
  EXPECT_EQ(unique_name(dir / "notes"), dir / "notes (4)");
  // A dangling link takes its name.
  if (quolla::test::make_link(dir / "nowhere", dir / "link.txt")) {
    // The number goes before the last extension, here ".txt".
    EXPECT_EQ(unique_name(dir / "link.txt"), dir / "link (2).txt");
  }
  EXPECT_EQ(name_variant("report.pdf", 2), "report (2).pdf");
  // Only the last extension is kept apart, so ".tar" stays in the stem.
  EXPECT_EQ(name_variant("archive.tar.gz", 3), "archive.tar (3).gz");
  // A name starting with its only dot has no extension, so the number goes at the end.
  EXPECT_EQ(name_variant(".env", 2), ".env (2)");
  EXPECT_EQ(partial_path(dir / "report (2).pdf"), dir / "report (2).pdf.quollapart");
}

TEST(Targets, ByPolicy) {
  TempDir dir;
  // Photos already exists as a folder, so the offered Photos clashes while the rest does not.
  fs::create_directory(dir / "Photos");
  const std::vector<OfferFile> files{{"Photos", 0, 0, true},
                                     {"Photos/a.jpg", 1, 0, false},
                                     {"notes.txt", 1, 0, false},
                                     {"Photos (2)", 1, 0, false}};
  using T = TargetList;
  // Photos becomes Photos (2) and its file follows it; the offered "Photos (2)" then finds that
  // name taken within the offer and becomes "Photos (2) (2)".
  EXPECT_EQ(target_paths(files, dir.path(), ConflictPolicy::rename).value(),
            (T{dir / "Photos (2)", dir / "Photos (2)" / "a.jpg", dir / "notes.txt", dir / "Photos (2) (2)"}));
  // Overwrite keeps every offered name as it is.
  EXPECT_EQ(target_paths(files, dir.path(), ConflictPolicy::overwrite).value(),
            (T{dir / "Photos", dir / "Photos" / "a.jpg", dir / "notes.txt", dir / "Photos (2)"}));
  // Skip drops the existing folder and everything offered under it, marked as nullopt in place.
  EXPECT_EQ(target_paths(files, dir.path(), ConflictPolicy::skip).value(),
            (T{std::nullopt, std::nullopt, dir / "notes.txt", dir / "Photos (2)"}));
  const std::vector<OfferFile> unsafe{{"ok", 1, 0, false}, {"a/../../b", 1, 0, false}};
  // One unsafe name fails the whole call, with that name in the message.
  EXPECT_EQ(target_paths(unsafe, dir.path(), ConflictPolicy::rename).error().message,
            "unsafe path in transfer: a/../../b");
}

}  // namespace
}  // namespace quolla::files
