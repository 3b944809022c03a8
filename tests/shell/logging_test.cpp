// The log pipeline's parts: the filter directive, the line format, the daily files with their
// pruning, the private fallback file, and the writer that never makes a caller wait.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>

#include "shell/app/log_files.hpp"
#include "shell/app/log_format.hpp"
#include "shell/app/log_writer.hpp"
#include "shell/app/logging.hpp"
#include "support/temp_dir.hpp"

namespace quolla::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each listed level gives "warn,quolla=<level>,quolla_core=<level>", so "debug" gives
// "warn,quolla=debug,quolla_core=debug". Anything else, including upper case, "off", empty or a
// trailing space, falls back to info, so matching is exact with no trimming or case folding.
TEST(LogFilter, AcceptsOnlyTheFiveLowerCaseLevels) {
  for (const char* level : {"error", "warn", "info", "debug", "trace"})
    EXPECT_EQ(build_log_filter(level).directives, std::string("warn,quolla=") + level + ",quolla_core=" + level);
  for (const char* other : {"DEBUG", "verbose", "off", "warning", "", "info "})
    EXPECT_EQ(build_log_filter(other).directives, "warn,quolla=info,quolla_core=info") << other;
}

// Builds one message with a fixed microsecond timestamp and target text, formats it through
// LineFormatter, and returns the raw bytes; colour chooses whether the level word gets escape
// sequences.
std::string formatted(spdlog::level::level_enum level, bool colour) {
  spdlog::details::log_msg msg(spdlog::source_loc{}, "quolla", level, "quolla_app: hello");
  msg.time = std::chrono::system_clock::time_point(std::chrono::microseconds(1741953600123456));
  spdlog::memory_buf_t out;
  LineFormatter(colour).format(msg, out);
  return {out.data(), out.size()};
}

// The level is right-aligned in five characters, so INFO and WARN get an extra space after the
// timestamp while ERROR and TRACE fill the field.
TEST(LogLine, TimeLevelTargetAndMessage) {
  EXPECT_EQ(formatted(spdlog::level::info, false), "2025-03-14T12:00:00.123456Z  INFO quolla_app: hello\n");
  EXPECT_EQ(formatted(spdlog::level::warn, false), "2025-03-14T12:00:00.123456Z  WARN quolla_app: hello\n");
  EXPECT_EQ(formatted(spdlog::level::err, false), "2025-03-14T12:00:00.123456Z ERROR quolla_app: hello\n");
  EXPECT_EQ(formatted(spdlog::level::trace, false), "2025-03-14T12:00:00.123456Z TRACE quolla_app: hello\n");
  // With colour on, only the level word is wrapped; the timestamp, separator and message stay
  // plain.
  EXPECT_EQ(formatted(spdlog::level::debug, true),
            "2025-03-14T12:00:00.123456Z \x1b[34mDEBUG\x1b[0m quolla_app: hello\n");
}

TEST(LogLine, NoColourWhenNoColorIsSet) {
  // NO_COLOR counts only when non-empty: "1" turns colour off, while an empty value or an unset
  // variable leaves it on. It is unset at the end so later tests see the default.
  setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(stderr_colour_wanted());
  setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(stderr_colour_wanted());
  unsetenv("NO_COLOR");
  EXPECT_TRUE(stderr_colour_wanted());
}

TEST(DailyLogs, NamedForTheUtcDay) {
  // Names follow the UTC calendar day, so one second later, across midnight, gives the next day's
  // name.
  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1741996799));  // 2025-03-14 23:59:59 UTC
  EXPECT_EQ(daily_log_name(t), "quolla.2025-03-14.log");
  EXPECT_EQ(daily_log_name(t + 1s), "quolla.2025-03-15.log");
}

TEST(DailyLogs, PruningKeepsTheSixNewestAndTouchesNothingElse) {
  test::TempDir dir;
  for (int day = 1; day <= 8; ++day) {
    test::write_text(dir / ("quolla.2025-03-0" + std::to_string(day) + ".log"), "x");
    std::this_thread::sleep_for(5ms);  // distinct creation times, oldest first
  }
  test::write_text(dir / "notes.txt", "keep");
  fs::create_directory(dir / "quolla-folder.log");
  // Of eight dated .log files, the two created first go; a file with another extension and a
  // directory whose name ends in .log are left alone.
  prune_log_files(dir.path());
  EXPECT_FALSE(fs::exists(dir / "quolla.2025-03-01.log"));
  EXPECT_FALSE(fs::exists(dir / "quolla.2025-03-02.log"));
  for (int day = 3; day <= 8; ++day) EXPECT_TRUE(fs::exists(dir / ("quolla.2025-03-0" + std::to_string(day) + ".log")));
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  EXPECT_TRUE(fs::exists(dir / "quolla-folder.log"));
  // With the day's file opened, seven are there: the next day's opening prunes to six first.
  auto log = open_daily_log(dir.path());
  ASSERT_TRUE(log);
  (*log)->write("line\n", std::chrono::system_clock::now() + 24h);
  int count = 0;
  // Only regular .log files are counted, so the directory named like a log does not count.
  for (auto& e : fs::directory_iterator(dir.path())) count += e.path().extension() == ".log" && e.is_regular_file();
  EXPECT_EQ(count, 7);
  // Before that switch there were seven: the six kept plus today's file. Pruning to six drops the
  // oldest survivor, then the new file makes seven again.
  EXPECT_FALSE(fs::exists(dir / "quolla.2025-03-03.log"));
}

TEST(DailyLogs, TheDaysFileIsAppendedOwnerOnly) {
  test::TempDir dir;
  auto logs = dir / "logs";
  // Each pass opens the day's log afresh and drops the handle at the end of the pass, so the
  // second open must append rather than truncate.
  for (const char* line : {"one\n", "two\n"}) {
    auto log = open_daily_log(logs);
    ASSERT_TRUE(log);
    (*log)->write(line, std::chrono::system_clock::now());
  }
  auto file = logs / daily_log_name(std::chrono::system_clock::now());
  EXPECT_EQ(test::read_text(file), "one\ntwo\n");
  // Masking with perms::all compares only the permission bits: exactly owner read and write, no
  // group or other access.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(DailyLogs, ALinkInPlaceOfTheFileIsNotFollowed) {
  test::TempDir dir;
  test::write_text(dir / "target", "");
  fs::create_directory(dir / "logs");
  fs::create_symlink(dir / "target", dir / "logs" / daily_log_name(std::chrono::system_clock::now()));
  // A link at the day's file name makes the open fail, and the target stays empty, so nothing was
  // written through the link.
  EXPECT_FALSE(open_daily_log(dir / "logs"));
  EXPECT_EQ(test::read_text(dir / "target"), "");
}

TEST(FallbackLog, LivesInAFolderOnlyTheUserCanReach) {
  test::TempDir dir;
  // XDG_STATE_HOME decides where the fallback folder goes: a quolla folder inside it.
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  EXPECT_EQ(fallback_log_folder(), dir / "state" / "quolla");
  auto log = open_fallback_log();
  ASSERT_TRUE(log) << log.error().message;
  (*log)->write("fallback\n", std::chrono::system_clock::now());
  EXPECT_EQ(test::read_text(dir / "state" / "quolla" / "quolla.log"), "fallback\n");
  EXPECT_EQ(fs::status(dir / "state" / "quolla").permissions() & fs::perms::all, fs::perms::owner_all);
  // A link planted where the file goes is refused, not followed.
  fs::remove(dir / "state" / "quolla" / "quolla.log");
  test::write_text(dir / "elsewhere", "");
  fs::create_symlink(dir / "elsewhere", dir / "state" / "quolla" / "quolla.log");
  EXPECT_FALSE(open_fallback_log());
  EXPECT_EQ(test::read_text(dir / "elsewhere"), "");
  unsetenv("XDG_STATE_HOME");
}

// A file that holds its writer until the gate opens, and records what it got; the gate outlives
// the writer, which owns the file.
struct Gate {
  std::mutex mutex;
  std::condition_variable open;
  bool released = false;
  bool holding = false;  // the writer waits at the gate with a line
  std::vector<std::string> lines;
};

class GatedFile : public LogFile {
 public:
  explicit GatedFile(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  // Marks holding, wakes the test, then blocks until released, and only then records the line, so
  // the writer thread stays stuck inside one write while the test fills the queue.
  void write(std::string_view line, std::chrono::system_clock::time_point) override {
    std::unique_lock lock(gate_->mutex);
    gate_->holding = true;
    gate_->open.notify_all();
    gate_->open.wait(lock, [&] { return gate_->released; });
    gate_->lines.emplace_back(line);
  }

 private:
  std::shared_ptr<Gate> gate_;
};

TEST(LogWriter, DropsLinesWhenTheQueueIsFullAndWritesTheRestInOrder) {
  auto gate = std::make_shared<Gate>();
  {
    // With a bound of 3, three lines may wait while a fourth is being written.
    LogWriter writer(std::make_unique<GatedFile>(gate), 3);
    EXPECT_TRUE(writer.push("1\n", {}));
    {
      // The writer takes line 1 off the queue and waits at the gate.
      std::unique_lock lock(gate->mutex);
      gate->open.wait(lock, [&] { return gate->holding; });
    }
    EXPECT_TRUE(writer.push("2\n", {}));
    EXPECT_TRUE(writer.push("3\n", {}));
    EXPECT_TRUE(writer.push("4\n", {}));
    EXPECT_FALSE(writer.push("5\n", {}));  // full: dropped, and the caller did not wait
    {
      std::lock_guard lock(gate->mutex);
      // released is set under the mutex so the writer's predicate cannot miss it between its check
      // and its wait.
      gate->released = true;
    }
    gate->open.notify_all();
  }  // going away writes out the queue
  EXPECT_EQ(gate->lines, (std::vector<std::string>{"1\n", "2\n", "3\n", "4\n"}));
}

}  // namespace
}  // namespace quolla::app
