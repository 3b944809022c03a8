/*
 * Tests the document store behind the config files. A damaged settings file moves to its .bak
 * sibling and is replaced by defaults with a warning, while a missing one gives defaults silently.
 * A save's .tmp sibling must not outlive a failure. A document that could not be read at start is
 * remembered, and saves to it are refused for the rest of the run.
 */
#include <gtest/gtest.h>
#include <fstream>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/config/store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace quolla::config {
namespace {

TEST(Store, DamagedDocumentIsSetAsideWithTheWarning) {
  struct Case {
    const char* name;
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"repeated key", "{\"mouse\":{},\"mouse\":{}}", "duplicate field `mouse` at line 1 column 19"},
      {"blank", " \n ", "EOF while parsing a value at line 2 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto path = dir / "settings.json";
    // An older backup is present to show that the damaged text overwrites it.
    test::write_text(dir / "settings.json.bak", "older backup");
    test::write_text(path, c.text);
    test::LogCapture log;
    EXPECT_EQ(load_settings(path), default_settings());
    EXPECT_TRUE(log.contains("warning quolla_core::config: " + path.string() + " is unreadable (" + c.reason +
                             "); keeping a backup and starting fresh"))
        << (log.lines().empty() ? "" : log.lines().front());
    // The damaged file is moved, not copied, so nothing remains at the path.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(test::read_text(dir / "settings.json.bak"), c.text);
  }
}

TEST(Store, MissingDocumentGivesDefaultsSilently) {
  test::TempDir dir;
  test::LogCapture log;
  EXPECT_EQ(load_settings(dir / "settings.json"), default_settings());
  EXPECT_TRUE(log.lines().empty());
  // Loading never writes a defaults file.
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST(Store, FailedSaveKeepsTheOldDocumentAndNoTemporaryFile) {
  test::TempDir dir;
  auto path = dir / "layout.json";
  // A folder in the document's place makes the final move fail.
  fs::create_directories(path / "inside");
  auto r = save_json(path, "{}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("(os error "), std::string::npos) << r.error().message;
  EXPECT_TRUE(fs::is_directory(path / "inside"));
  // The temporary file written before the failed move is removed.
  EXPECT_FALSE(fs::exists(temp_path(path)));
}

TEST(Store, ParentThatCannotBeCreatedNamesTheFolder) {
  test::TempDir dir;
  test::write_text(dir / "file", "x");
  auto r = save_json(dir / "file" / "sub" / "peers.json", "{}");
  ASSERT_FALSE(r);
  // The error names the first folder that could not be made, not the document's path.
  EXPECT_EQ(r.error().message, "creating " + (dir / "file" / "sub").string());
}

TEST(Store, UnreadableDocumentIsNotOverwrittenThatRun) {
  test::TempDir dir;
  auto path = dir / "peers.json";
  fs::create_directories(path);  // exists, but reading it fails
  test::LogCapture log;
  // Reading a folder fails, and the failure is logged and recorded for later saves.
  EXPECT_FALSE(read_document(path));
  EXPECT_TRUE(log.contains("could not be read"));
  auto r = save_json(path, "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "not replacing " + path.string() + ": it could not be read at start");
}

// A crash between writing and moving leaves a temporary document, possibly holding a key.
TEST(Store, StaleTemporaryDocumentsAreRemoved) {
  test::TempDir dir;
  auto write = [](const fs::path& p) { std::ofstream(p) << "{}"; };
  write(dir / "identity.json.tmp");
  write(dir / "peers.json.tmp");
  write(dir / "peers.json");
  write(dir / "notes.tmp");
  // Only files ending in .json.tmp are removed; other .tmp files and the documents stay.
  remove_stale_temps(dir.path());
  EXPECT_FALSE(fs::exists(dir / "identity.json.tmp"));
  EXPECT_FALSE(fs::exists(dir / "peers.json.tmp"));
  EXPECT_TRUE(fs::exists(dir / "peers.json"));
  EXPECT_TRUE(fs::exists(dir / "notes.tmp"));
}

TEST(Store, SiblingNames) {
  // Both helpers append a suffix to the whole file name rather than replacing its extension.
  EXPECT_EQ(temp_path("/d/settings.json"), fs::path("/d/settings.json.tmp"));
  EXPECT_EQ(backup_path("/d/layout.json"), fs::path("/d/layout.json.bak"));
}

}  // namespace
}  // namespace quolla::config
