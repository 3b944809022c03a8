// Engine notices handed to the desktop: to one that is slow to answer, with the engine on the same
// io thread as the shell's notice task, as in the program; and to a hidden window.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "engine/raw_peer.hpp"
#include "fake_shell.hpp"
#include "shell/bridge/page_events.hpp"
#include "support/engine_fixture.hpp"

namespace quolla::bridge {
namespace {

TEST(EngineNotices, ARevealTheFileManagerNeverAnswersLeavesSessionsAnswered) {
  test::EngineFixture engine;
  test::RawPeer peer;
  engine.allow_discovery = false;
  engine.trust(peer.public_key(), "Gamma", std::nullopt);
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(peer.connect(engine.handle().port()));
  peer.send(test::hello_from(peer, "Gamma"));

  std::promise<void> file_manager;
  test::FakeShell shell;
  shell.reveal_answers = file_manager.get_future().share();
  auto [notices, received] = net::make_unbounded<engine::UiEvent>();
  asio::co_spawn(engine.executor(), forward_ui_events(shell, std::move(received)), asio::detached);
  notices.push(engine::ui::Reveal{"/home/me/Quolla/report.pdf"});
  ASSERT_EQ(shell.wait_for(1), std::vector<std::string>{"reveal /home/me/Quolla/report.pdf"});

  // The reveal still waits: the engine answers a Ping all the same.
  peer.send(protocol::Ping{7});
  auto pong = peer.next([](const protocol::WireMsg& m) {
    auto* p = std::get_if<protocol::Pong>(&m);
    return p && p->time_ms == 7;
  });
  file_manager.set_value();
  EXPECT_TRUE(pong) << "the engine's io thread waited for the file manager";
}

TEST(EngineNotices, PointerNoticesAreDroppedWhileTheShellSaysTheWindowIsHidden) {
  test::FakeShell shell;
  shell.shown = false;
  auto [notices, received] = net::make_unbounded<engine::UiEvent>();
  asio::co_spawn(shell.runtime().executor(), forward_ui_events(shell, std::move(received)), asio::detached);
  notices.push(engine::ui::Pointer{"desk", 10, 20});
  notices.push(engine::ui::Toast{"Saved", "Settings saved", "success"});
  const std::string toast = R"(quolla://toast {"kind":"success","title":"Saved","body":"Settings saved"})";
  ASSERT_EQ(shell.wait_for(1), std::vector<std::string>{toast});

  shell.shown = true;
  notices.push(engine::ui::Pointer{"desk", 30, 40});
  EXPECT_EQ(shell.wait_for(2),
            (std::vector<std::string>{toast, R"(quolla://pointer {"device":"desk","x":30.0,"y":40.0})"}));
}

}  // namespace
}  // namespace quolla::bridge
