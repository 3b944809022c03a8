// Offered names, offers as a whole, and where their files go.
#include <fmt/format.h>
#include <gtest/gtest.h>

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
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_name(in), out) << in;

  // The limit is in bytes once a suffix may follow: 200 characters of three bytes are too long.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xE6\x97\xA5";
  EXPECT_EQ(sanitize_name(wide), std::nullopt);
  EXPECT_EQ(sanitize_name(wide.substr(0, kMaxNameBytes)), wide.substr(0, kMaxNameBytes));
  EXPECT_EQ(sanitize_name(wide.substr(0, kMaxNameBytes + 3)), std::nullopt);
}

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
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_relative_name(in), out) << in;
  EXPECT_EQ(unsafe_path_error({"../x", 1, 0, false}).message, "unsafe path in transfer: ../x");
}

TEST(Offers, CheckOfferFiles) {
  const std::uint64_t tib = std::uint64_t{1} << 40;
  struct Case {
    std::string what;
    std::vector<OfferFile> files;
    std::uint64_t total;
    OfferCheck check;
  };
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
  };
  for (const auto& c : cases) EXPECT_EQ(check_offer_files(c.files, c.total), c.check) << c.what;

  std::vector<OfferFile> many(200'000, OfferFile{"", 0, 0, false});
  for (std::size_t i = 0; i < many.size(); ++i) many[i].path = std::to_string(i);
  EXPECT_EQ(check_offer_files(many, 0), OfferCheck::ok);
  many.push_back({"x", 0, 0, false});
  EXPECT_EQ(check_offer_files(many, 0), OfferCheck::invalid);
}

TEST(Offers, Summary) {
  std::vector<OfferFile> files{{"Photos", 0, 0, true}, {"Photos/a.jpg", 5, 0, false}, {"Photos/b", 0, 0, true}};
  for (int i = 0; i < 10; ++i) files.push_back({fmt::format("f{}", i), 1, 0, false});
  auto s = offer_summary(files);
  ASSERT_EQ(s.files.size(), 8u);
  EXPECT_EQ(s.files[0], (ShownFile{"Photos", 5}));
  EXPECT_EQ(s.files[7], (ShownFile{"f6", 1}));
  EXPECT_EQ(s.file_count, 11u);
}

TEST(Targets, UniqueNameAndVariants) {
  TempDir dir;
  EXPECT_EQ(unique_name(dir / "notes"), dir / "notes");
  for (auto n : {"notes", "notes (2)", "notes (3)"}) write_text(dir / n, "");
  EXPECT_EQ(unique_name(dir / "notes"), dir / "notes (4)");
  // A dangling link takes its name.
  fs::create_symlink(dir / "nowhere", dir / "link.txt");
  EXPECT_EQ(unique_name(dir / "link.txt"), dir / "link (2).txt");
  EXPECT_EQ(name_variant("report.pdf", 2), "report (2).pdf");
  EXPECT_EQ(name_variant("archive.tar.gz", 3), "archive.tar (3).gz");
  EXPECT_EQ(name_variant(".env", 2), ".env (2)");
  EXPECT_EQ(partial_path(dir / "report (2).pdf"), dir / "report (2).pdf.quollapart");
}

TEST(Targets, ByPolicy) {
  TempDir dir;
  fs::create_directory(dir / "Photos");
  const std::vector<OfferFile> files{{"Photos", 0, 0, true},
                                     {"Photos/a.jpg", 1, 0, false},
                                     {"notes.txt", 1, 0, false},
                                     {"Photos (2)", 1, 0, false}};
  using T = TargetList;
  EXPECT_EQ(target_paths(files, dir.path(), ConflictPolicy::rename).value(),
            (T{dir / "Photos (2)", dir / "Photos (2)" / "a.jpg", dir / "notes.txt", dir / "Photos (2) (2)"}));
  EXPECT_EQ(target_paths(files, dir.path(), ConflictPolicy::overwrite).value(),
            (T{dir / "Photos", dir / "Photos" / "a.jpg", dir / "notes.txt", dir / "Photos (2)"}));
  EXPECT_EQ(target_paths(files, dir.path(), ConflictPolicy::skip).value(),
            (T{std::nullopt, std::nullopt, dir / "notes.txt", dir / "Photos (2)"}));
  const std::vector<OfferFile> unsafe{{"ok", 1, 0, false}, {"a/../../b", 1, 0, false}};
  EXPECT_EQ(target_paths(unsafe, dir.path(), ConflictPolicy::rename).error().message,
            "unsafe path in transfer: a/../../b");
}

}  // namespace
}  // namespace quolla::files
