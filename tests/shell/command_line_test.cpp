/*
 * Checks how the arguments become the paths to send, and when a hidden start is asked for. Each
 * case gets a program path put in front, as a real argv has, and its relative paths are resolved
 * against a temporary folder that holds a.txt and folder.
 */
#include <gtest/gtest.h>

#include "shell/app/command_line.hpp"
#include "support/temp_dir.hpp"

namespace quolla::app {
namespace {

struct Case {
  std::vector<std::string> args;  // after the program path
  std::vector<std::string> paths;
};

class CommandLineTest : public testing::Test {
 protected:
  CommandLineTest() {
    test::write_text(dir / "a.txt", "a");
    std::filesystem::create_directory(dir / "folder");
  }
  // The first argument stands for the program and is never taken as a path or a flag, as
  // HiddenStart shows for the flag.
  std::vector<std::string> paths(std::vector<std::string> args) {
    args.insert(args.begin(), "quolla");
    return send_paths_from_args(args, dir.path());
  }
  std::string at(const std::string& name) { return (dir / name).string(); }
  test::TempDir dir;
};

TEST_F(CommandLineTest, TakesPathsAsTheCommandLineAsksForThem) {
  // Without --send, a bare argument counts only if it exists, and a --send coming after it changes
  // nothing. After --send, each argument is taken as given, even if missing, duplicated or empty.
  // Other flags are skipped, the argument after -- is taken literally, and absolute paths stay as
  // they are.
  const Case cases[] = {
      {{}, {}},
      {{"--minimized"}, {}},
      {{"a.txt"}, {at("a.txt")}},
      {{"missing.txt"}, {}},
      {{"folder"}, {at("folder")}},
      {{"--send", "x", "--minimized", "y"}, {at("x"), at("y")}},
      {{"a.txt", "--send"}, {at("a.txt")}},
      {{"missing.txt", "--send"}, {}},
      {{"--send", "x", "x"}, {at("x"), at("x")}},
      {{"--send", ""}, {""}},
      {{"--send", "--send=x", "--", "-x"}, {at("-x")}},
      {{"--send", "/abs/path"}, {"/abs/path"}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths(c.args), c.paths) << testing::PrintToString(c.args);
}

TEST_F(CommandLineTest, RelativePathsMeanTheStartingFoldersOwn) {
  // The existence test and the result follow the folder given, not this process's.
  test::TempDir elsewhere;
  test::write_text(elsewhere / "b.txt", "b");
  EXPECT_EQ(send_paths_from_args({"quolla", "b.txt"}, elsewhere.path()),
            std::vector<std::string>{(elsewhere / "b.txt").string()});
  // The same argument resolved against the other folder names nothing that exists, so it is
  // dropped.
  EXPECT_TRUE(send_paths_from_args({"quolla", "b.txt"}, dir.path()).empty());
}

TEST(HiddenStart, OnlyTheExactFlagAfterTheProgramPath) {
  EXPECT_TRUE(asks_hidden_start({"quolla", "--minimized"}));
  EXPECT_TRUE(asks_hidden_start({"quolla", "--send", "x", "--minimized"}));
  EXPECT_FALSE(asks_hidden_start({"--minimized"}));
  EXPECT_FALSE(asks_hidden_start({"quolla", "--Minimized"}));
  EXPECT_FALSE(asks_hidden_start({"quolla", "--minimized=1"}));
}

}  // namespace
}  // namespace quolla::app
