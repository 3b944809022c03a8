/*
 * Runs one engine on the given clipboard backend with discovery off, after writing two copies,
 * "11" and "12", into its clipboard folder as an earlier run would leave them. Once the engine has
 * started and its blocking pool has been drained, the test expects both files to still exist and
 * the captured log to name `reason` as the failed start-up read. The log capture is made before
 * the engine, so it is in place for the whole start.
 */
#include "support/earlier_copies.hpp"

#include <gtest/gtest.h>

#include "quolla-core/files/temp_folder.hpp"
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/pool_hold.hpp"

namespace quolla::test {

void check_earlier_copies_stay(std::shared_ptr<clipboard::ClipboardBackend> clipboard, const std::string& reason) {
  LogCapture log;
  EngineFixture engine;
  engine.allow_discovery = false;
  engine.clipboard_backend = std::move(clipboard);
  const auto folder = engine.clipboard_folder;
  // The folder has to be opened before the copies are written into it. ASSERT ends this void
  // helper at once if that fails.
  ASSERT_TRUE(files::open_temp_folder(folder));
  for (const char* copy : {"11", "12"}) {
    std::filesystem::create_directories(folder / copy);
    write_text(folder / copy / "f", "abc");
  }
  ASSERT_TRUE(engine.start());
  // The check at start runs on the blocking pool; once that has ended, what it removes is gone.
  drain(engine.blocking(), 2);
  for (const char* copy : {"11", "12"}) EXPECT_TRUE(std::filesystem::exists(folder / copy / "f")) << copy;
  EXPECT_TRUE(log.contains("the clipboard couldn't be read at start: " + reason))
      << ::testing::PrintToString(log.lines());
  engine.shutdown();
}

}  // namespace quolla::test
