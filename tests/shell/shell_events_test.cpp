// The shell's answers to what happens outside the page: closing the window, the tray menu, a
// second start of the program, and the quits, against a running engine and a recording
// window-and-tray layer.
#include <thread>

#include <gtest/gtest.h>

#include "fake_shell.hpp"
#include "quolla-core/config/data_dir.hpp"
#include "shell/app/app_ctx.hpp"
#include "shell/app/second_start.hpp"
#include "shell/app/setup.hpp"
#include "shell/app/tray_menu.hpp"
#include "shell/app/window_close.hpp"
#include "support/engine_fixture.hpp"

namespace quolla::app {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

class ShellEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    engine.allow_discovery = false;
    ASSERT_TRUE(engine.start());
    ctx = std::make_shared<AppCtx>(engine.data_dir(), engine.handle(), LogFilterReload{}, std::vector<std::string>{});
    shell.state().manage(ctx);
  }
  void write_close_to_tray(bool on) {
    test::write_text(config::settings_path(engine.data_dir()),
                     std::string(R"({"general": {"closeToTray": )") + (on ? "true" : "false") + "}}");
  }

  test::FakeShell shell;
  test::EngineFixture engine;
  std::shared_ptr<AppCtx> ctx;
};

TEST_F(ShellEventsTest, ClosingFollowsTheSettingsFileAndOnlyTheQuitEndsTheProgram) {
  // Closing to the tray (the default) hides the window and stops nothing.
  EXPECT_FALSE(on_main_window_close(shell));
  EXPECT_EQ(shell.calls(), Calls{"hide window"});
  EXPECT_FALSE(ctx->quitting.get());

  // The file changed on disk counts at once, though the engine's copy still closes to the tray.
  write_close_to_tray(false);
  EXPECT_FALSE(on_main_window_close(shell)) << "the window stays until the exit";
  EXPECT_TRUE(ctx->quitting.get());
  EXPECT_EQ(shell.wait_for(2), (Calls{"hide window", "exit 0"}));

  // A close during the quit hides the window; it never lets it go and end the program early.
  EXPECT_FALSE(on_main_window_close(shell));
  EXPECT_EQ(shell.calls(), (Calls{"hide window", "exit 0", "hide window"}));
}

TEST_F(ShellEventsTest, WithoutATrayHostNoWindowIsLeftOutOfSight) {
  // Closing minimizes: the task bar is the way back.
  shell.tray = false;
  EXPECT_FALSE(on_main_window_close(shell));
  EXPECT_EQ(shell.calls(), Calls{"minimize window"});

  // The host goes while the window is on screen: it stays; while it is out of sight (or not made
  // yet): it goes to the task bar. A host that appears changes nothing at once.
  on_tray_host_changed(shell, false);
  shell.shown = false;
  on_tray_host_changed(shell, true);
  on_tray_host_changed(shell, false);
  EXPECT_EQ(shell.calls(), (Calls{"minimize window", "minimize window"}));

  // With a host again, closing hides as before; during a quit the window is hidden whatever.
  shell.tray = true;
  EXPECT_FALSE(on_main_window_close(shell));
  ctx->quitting.set(true);
  shell.tray = false;
  EXPECT_FALSE(on_main_window_close(shell));
  on_tray_host_changed(shell, false);
  EXPECT_EQ(shell.calls(), (Calls{"minimize window", "minimize window", "hide window", "hide window"}));
}

TEST(RunEvents, OnlyAnExitWithACodeEndsTheLoop) {
  // The last window going away asks for an exit without a code: never honoured, quit or not.
  gtk::RunEvent gone{gtk::RunEvent::Kind::exit_requested, std::nullopt};
  on_run_event(gone);
  EXPECT_TRUE(gone.prevented);
  gtk::RunEvent quit{gtk::RunEvent::Kind::exit_requested, 0};
  on_run_event(quit);
  EXPECT_FALSE(quit.prevented);
}

TEST_F(ShellEventsTest, AnUnreadableSettingsFileClosesToTheTray) {
  test::write_text(config::settings_path(engine.data_dir()), "{ not json");
  EXPECT_FALSE(on_main_window_close(shell));
  EXPECT_EQ(shell.calls(), Calls{"hide window"});
  EXPECT_FALSE(ctx->quitting.get());
}

TEST_F(ShellEventsTest, TrayItemsToggleInTheEngineShowTheWindowAndQuit) {
  on_tray_menu_event(shell, "pause");
  EXPECT_TRUE(engine.wait_for_state([](const auto& s) { return s.paused; }));
  on_tray_menu_event(shell, "lock");
  EXPECT_TRUE(engine.wait_for_state([](const auto& s) { return s.locked && s.paused; }));
  on_tray_menu_event(shell, "status");
  on_tray_menu_event(shell, "open");
  EXPECT_EQ(shell.calls(), Calls{"show window"}) << "the check marks wait for the engine's snapshot";

  on_tray_menu_event(shell, "quit");
  EXPECT_EQ(shell.wait_for(2), (Calls{"show window", "exit 0"}));
  EXPECT_TRUE(ctx->quitting.get());
  // A second quit finds the engine gone and still exits with 0; a toggle then changes nothing.
  on_tray_menu_event(shell, "quit");
  on_tray_menu_event(shell, "pause");
  EXPECT_EQ(shell.wait_for(3), (Calls{"show window", "exit 0", "exit 0"}));
}

TEST_F(ShellEventsTest, ASecondStartsPathsWaitUntilThePageListens) {
  test::TempDir elsewhere;
  // Relative paths are the later start's, from its own folder; no paths only shows the window.
  on_second_instance(shell, {"quolla"}, "/nowhere");
  on_second_instance(shell, {"quolla", "--send", "a.txt", "/abs/b.txt"}, elsewhere.path().string());
  on_second_instance(shell, {"quolla", "--send", "c.txt"}, "/other");
  const std::vector<std::string> all{(elsewhere / "a.txt").string(), "/abs/b.txt", "/other/c.txt"};
  EXPECT_EQ(shell.wait_for(3), (Calls{"show window", "show window", "show window"}));

  // The page has not asked for its paths yet: no event that it would drop; the paths stay.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(shell.calls().size(), 3u);
  EXPECT_EQ(ctx->pending_send.get(), all);

  // Once it listens, the next start's task hands over everything pending, once.
  ctx->page_listening.set(true);
  on_second_instance(shell, {"quolla", "--send", "/d"}, "/");
  on_second_instance(shell, {"quolla", "--send", "/e"}, "/");
  auto calls = shell.wait_for(6);
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[5], R"(quolla://send-request {"paths":[")" + all[0] + R"(","/abs/b.txt","/other/c.txt","/d","/e"]})");
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(shell.calls().size(), 6u);
  EXPECT_TRUE(ctx->pending_send.get().empty());
}

}  // namespace
}  // namespace quolla::app
