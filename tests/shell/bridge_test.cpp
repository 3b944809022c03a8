// The dispatcher's contract with the page and the forwarding of the engine's notices, against
// a running engine and a recording window-and-tray layer.
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_shell.hpp"
#include "shell/bridge/dispatcher.hpp"
#include "shell/bridge/page_events.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"

namespace quolla::bridge {
namespace {

using namespace std::chrono_literals;

// A FakeShell that records its calls, paired with a real engine. Tests that need the shell's state
// call register_ctx first, and the others exercise behaviour before setup.
class BridgeTest : public testing::Test {
 protected:
  // Discovery is turned off before start. The AppCtx gets the data folder, the engine handle, a
  // default log-filter reloader and the paths waiting to be sent; managing it in the shell state
  // is what lets commands find it.
  void register_ctx(std::vector<std::string> pending = {}) {
    engine.allow_discovery = false;
    ASSERT_TRUE(engine.start());
    ctx = std::make_shared<app::AppCtx>(engine.data_dir(), engine.handle(), app::LogFilterReload{}, std::move(pending));
    shell.state().manage(ctx);
  }
  // Dispatches and waits for the answer; none when the name is no command.
  std::optional<Answer> call(std::string name, std::string args = "{}") {
    std::promise<Answer> answered;
    CommandCall c{std::move(name), *json::parse(args), [&](Answer a) { answered.set_value(std::move(a)); }};
    // A false return means the name is not in the table, which maps to nullopt. A wait that times
    // out becomes an error answer, so a hang fails the test instead of blocking it.
    if (!dispatch_command(shell, page_commands(), c)) return std::nullopt;
    auto f = answered.get_future();
    if (f.wait_for(10s) != std::future_status::ready) return Answer::error("no answer");
    return f.get();
  }

  test::FakeShell shell;
  test::EngineFixture engine;
  std::shared_ptr<app::AppCtx> ctx;
};

TEST_F(BridgeTest, NamesAreCommandsOnlyWhenTheyMatchExactly) {
  register_ctx();
  // Matching is exact: case, trailing space and prefixes all count, and an empty name is no
  // command.
  for (const char* name : {"Get_state", "get_state ", "get", ""}) EXPECT_FALSE(call(name)) << name;
  EXPECT_EQ(unknown_command_error("nope"), "command nope not found");
}

TEST_F(BridgeTest, CommandsThatNeedTheShellStateWaitForSetup) {
  // register_ctx is not called, so the shell state holds no AppCtx. The command answers an error
  // that names both the missing `ctx` and itself.
  auto answer = call("take_send_request");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_NE(answer->body.find("`ctx`"), std::string::npos);
  EXPECT_NE(answer->body.find("take_send_request"), std::string::npos);
}

TEST_F(BridgeTest, AnswersFromTheShellAndTheEngine) {
  // The key rows need neither the shell's state nor the engine.
  auto keys = call("key_table");
  ASSERT_TRUE(keys && keys->ok);
  auto rows = nlohmann::json::parse(keys->body);
  ASSERT_EQ(rows.size(), 135u);
  EXPECT_EQ(rows.front(), (nlohmann::json{{"hid", 0x70004}, {"code", "KeyA"}, {"label", "A"}}));
  EXPECT_EQ(rows.back()["code"], "BrightnessDown");

  register_ctx({"/a", "/b"});
  // take_send_request hands over the pending paths once and empties them, so the second call gets
  // an empty array.
  EXPECT_EQ(call("take_send_request"), Answer::value(R"(["/a","/b"])"));
  EXPECT_EQ(call("take_send_request"), Answer::value("[]"));
  auto state = call("get_state");
  ASSERT_TRUE(state && state->ok);
  EXPECT_EQ(nlohmann::json::parse(state->body)["me"]["id"].get<std::string>().size(), 16u);
  auto settings = call("get_settings");
  ASSERT_TRUE(settings && settings->ok);
  // This follows the fixture's allow_discovery = false set in register_ctx.
  EXPECT_EQ(nlohmann::json::parse(settings->body)["network"]["discovery"], false);
  auto info = call("get_app_info");
  ASSERT_TRUE(info && info->ok);
  auto j = nlohmann::json::parse(info->body);
  EXPECT_EQ(j["version"], "1.0.0");
  EXPECT_EQ(j["os"], "linux");
  EXPECT_EQ(j["logDir"], (engine.data_dir() / "logs").string());

  engine.shutdown();
  // After shutdown, the commands that read the engine answer kEngineStopped instead of waiting.
  EXPECT_EQ(call("get_state"), Answer::error(std::string(kEngineStopped)));
  EXPECT_EQ(call("get_settings"), Answer::error(std::string(kEngineStopped)));
  EXPECT_EQ(call("get_app_info"), Answer::error(std::string(kEngineStopped)));
  EXPECT_EQ(call("take_send_request"), Answer::value("[]"));  // needs no engine
}

TEST_F(BridgeTest, ArgumentsAreTakenByKeyAndType) {
  register_ctx();
  // The snake-case peer_id is not read: arg looks up only the exact key it is given, so peerId
  // counts as missing.
  Invocation inv{shell, ctx, "pair_start", *json::parse(R"({"peer_id": "x", "enabled": "true", "code": "123456"})")};
  EXPECT_EQ(inv.arg<std::string>("code"), "123456");
  auto missing = inv.arg<std::string>("peerId");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "invalid args `peerId` for command `pair_start`: missing required key peerId");
  auto wrong = inv.arg<bool>("enabled");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find("invalid args `enabled` for command `pair_start`: "), std::string::npos);
  // When the arguments are not an object, every arg lookup fails.
  Invocation not_object{shell, ctx, "unpair", *json::parse("[1]")};
  EXPECT_FALSE(not_object.arg<std::string>("peerId"));
}

TEST_F(BridgeTest, NoticesGoToThePageAndTrayInArrivalOrder) {
  // Seven notices are queued before the forwarder starts. Dropping the sender then closes the
  // stream, so forward_ui_events returns once all of them are handled.
  auto [tx, rx] = net::make_unbounded<engine::UiEvent>();
  auto state = std::make_shared<engine::AppState>();
  state->paused = true;
  tx.push(engine::ui::State{state});
  tx.push(engine::ui::Toast{"Hi", "there", "info"});
  tx.push(engine::ui::Pointer{"abc", 1, 2});
  tx.push(engine::ui::ShowWindow{});
  tx.push(engine::ui::Controlling{"Desk"});
  tx.push(engine::ui::Reveal{"/r"});
  tx.push(engine::ui::Notify{"Got", "a file"});
  shell.focused = true;  // a notice while the window has the focus shows nothing
  { auto drop = std::move(tx); }
  std::promise<void> ended;
  asio::co_spawn(shell.runtime().executor(), forward_ui_events(shell, std::move(rx)),
                 [&](std::exception_ptr) { ended.set_value(); });
  ASSERT_EQ(ended.get_future().wait_for(5s), std::future_status::ready);
  // The reveal runs on the blocking pool, so it may come after the task has ended.
  EXPECT_TRUE(test::eventually([&] { return shell.calls().size() >= 7; }));
  // State yields two calls, the tray first and then the page event. Controlling becomes a tooltip,
  // and Notify yields none while the window is focused, so seven notices give seven calls.
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{
                               "tray Sharing paused paused",
                               "quolla://state " + engine::write_app_state(*state),
                               R"(quolla://toast {"kind":"info","title":"Hi","body":"there"})",
                               R"(quolla://pointer {"device":"abc","x":1.0,"y":2.0})",
                               "show window",
                               "tooltip Quolla — keyboard & mouse on Desk",
                               "reveal /r",
                           }));
}

TEST_F(BridgeTest, SendRequestsGoOutOnceWhicheverComesFirst) {
  register_ctx();
  // The page is listening and paths are pending, so the delivery pushes them to the page as a
  // send-request event.
  ctx->page_listening.set(true);
  ctx->pending_send.set({"/x"});
  shell.runtime().spawn(deliver_send_request(shell, ctx));
  EXPECT_EQ(shell.wait_for(1), std::vector<std::string>{R"(quolla://send-request {"paths":["/x"]})"});

  ctx->pending_send.set({"/y"});
  shell.runtime().spawn(deliver_send_request(shell, ctx));
  // In the second round the page's take wins, so the spawned delivery finds nothing to send. The
  // sleep gives it time to send a duplicate if it were going to.
  EXPECT_EQ(call("take_send_request"), Answer::value(R"(["/y"])"));  // the page took them first
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(shell.calls().size(), 1u);
}

}  // namespace
}  // namespace quolla::bridge
