// Every page command: the arguments it takes and what it sends the engine (against a recording
// command queue), and what the commands that do more than forward answer (against an engine).
#include <future>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_shell.hpp"
#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/overloaded.hpp"
#include "shell/app/log_files.hpp"
#include "shell/bridge/dispatcher.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quolla::bridge {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace cmd = engine::cmd;

// Dispatches and waits for the answer; none when the name is no command.
std::optional<Answer> call(app::Shell& shell, std::string name, const std::string& args = "{}") {
  // The promise is shared with the callback, so an answer that arrives after the timeout still
  // sets a live promise.
  auto answered = std::make_shared<std::promise<Answer>>();
  CommandCall c{std::move(name), *quolla::json::parse(args),
                [answered](Answer a) { answered->set_value(std::move(a)); }};
  if (!dispatch_command(shell, page_commands(), c)) return std::nullopt;
  auto f = answered->get_future();
  if (f.wait_for(10s) != std::future_status::ready) return Answer::error("no answer");
  return f.get();
}

// What the engine was sent, as one line.
std::string describe(const engine::EngineCommand& command) {
  // Writes the positions as " id=(x,y)" in the map's sorted key order, so the text is
  // deterministic; an empty map leaves just "SetLayout".
  auto pos = [](const std::map<std::string, Pos>& ps) {
    std::string out;
    for (const auto& [id, p] : ps) out += fmt::format(" {}=({},{})", id, p.x, p.y);
    return out;
  };
  // One branch per EngineCommand alternative, each returning std::string. If an alternative has no
  // branch, std::visit has no viable overload for it and the file does not compile.
  return std::visit(
      Overloaded{
          [](const cmd::PairStart& c) { return "PairStart " + c.peer_id; },
          [](const cmd::PairSubmit& c) { return "PairSubmit " + c.code; },
          [](const cmd::PairCancel&) { return std::string("PairCancel"); },
          [](const cmd::Unpair& c) { return "Unpair " + c.peer_id; },
          [](const cmd::SetPeerEnabled& c) { return fmt::format("SetPeerEnabled {} {}", c.peer_id, c.enabled); },
          [&](const cmd::SetLayout& c) { return "SetLayout" + pos(c.positions); },
          [](const cmd::SendFiles& c) { return fmt::format("SendFiles {} [{}]", c.peer_id, fmt::join(c.paths, ",")); },
          [](const cmd::CancelTransfer& c) { return "CancelTransfer " + c.id; },
          [](const cmd::AnswerTransfer& c) { return fmt::format("AnswerTransfer {} {}", c.id, c.accept); },
          [](const cmd::ClearTransfers&) { return std::string("ClearTransfers"); },
          [](const cmd::ToggleLock&) { return std::string("ToggleLock"); },
          [](const cmd::TogglePause&) { return std::string("TogglePause"); },
          [](const cmd::RequestPermissions&) { return std::string("RequestPermissions"); },
          [](const cmd::OpenPermissionSettings&) { return std::string("OpenPermissionSettings"); },
          [](const cmd::ConnectAddress& c) { return "ConnectAddress " + c.address; },
          [](const cmd::RegenerateIdentity&) { return std::string("RegenerateIdentity"); },
          [](const cmd::GetState&) { return std::string("GetState"); },
          [](const cmd::GetSettings&) { return std::string("GetSettings"); },
          [](const cmd::SetSettings&) { return std::string("SetSettings"); },
          [](const cmd::Paths&) { return std::string("Paths"); },
          [](const cmd::Shutdown&) { return std::string("Shutdown"); },
      },
      command);
}

// The shell state over a command queue the test reads, with no engine behind it.
class RecordedCommands : public testing::Test {
 protected:
  // The engine handle wraps the sender half of queue, so every command the page sends lands in
  // queue.second. sent() reads it from there, and no engine runs.
  RecordedCommands() {
    shell.state().manage(std::make_shared<app::AppCtx>(dir.path(), engine::EngineHandle(queue.first, 1),
                                                       app::LogFilterReload{}, std::vector<std::string>{}));
  }
  // Drains everything queued so far without waiting, so each step sees only the commands it
  // caused.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    while (auto c = queue.second.try_receive()) out.push_back(describe(*c));
    return out;
  }

  test::TempDir dir;
  test::FakeShell shell;
  std::pair<net::UnboundedSender<engine::EngineCommand>, net::Receiver<engine::EngineCommand>> queue =
      net::make_unbounded<engine::EngineCommand>();
};

struct Forward {
  const char* name;
  const char* args;
  const char* sent;
};

// Each row gives the command name, its JSON arguments, and the one line describe gives for the
// single command sent. peerId wins over peer_id, the code keeps its space, set_layout takes a
// two-number array or an x/y object and ignores other keys, and the address is not trimmed.
constexpr Forward kForwards[] = {
    {"pair_start", R"({"peerId": "p1", "peer_id": "p2"})", "PairStart p1"},
    {"pair_submit", R"({"code": "123 456"})", "PairSubmit 123 456"},
    {"pair_cancel", "{}", "PairCancel"},
    {"unpair", R"({"peerId": "p1"})", "Unpair p1"},
    {"set_peer_enabled", R"({"peerId": "p1", "enabled": false})", "SetPeerEnabled p1 false"},
    {"set_layout", R"({"positions": {"a": [1, 2.5], "b": {"x": 3, "y": -4.25, "z": 9}}})",
     "SetLayout a=(1,2.5) b=(3,-4.25)"},
    {"set_layout", R"({"positions": {}})", "SetLayout"},
    {"send_files", R"({"peerId": "p1", "paths": ["/a", "b c"]})", "SendFiles p1 [/a,b c]"},
    {"send_files", R"({"peerId": "p1", "paths": []})", "SendFiles p1 []"},
    {"cancel_transfer", R"({"id": "7"})", "CancelTransfer 7"},
    {"answer_transfer", R"({"id": "7", "accept": true})", "AnswerTransfer 7 true"},
    {"clear_transfers", "{}", "ClearTransfers"},
    {"toggle_lock", "[1]", "ToggleLock"},  // commands without arguments ignore the object
    {"toggle_pause", "null", "TogglePause"},
    {"request_permissions", "{}", "RequestPermissions"},
    {"open_permission_settings", "{}", "OpenPermissionSettings"},
    {"connect_address", R"({"address": " 10.0.0.5:24727 "})", "ConnectAddress  10.0.0.5:24727 "},
    {"regenerate_identity", "{}", "RegenerateIdentity"},
};

TEST_F(RecordedCommands, PlainForwardsSendOneCommandAndAnswerNull) {
  for (const auto& f : kForwards) {
    // A plain forward answers null at once and queues exactly one command; sent() empties the
    // queue for the next row.
    EXPECT_EQ(call(shell, f.name, f.args), Answer::null()) << f.name;
    EXPECT_EQ(sent(), std::vector<std::string>{f.sent}) << f.name << " " << f.args;
  }
}

// Each argument of each command, missing or of another JSON type: the argument error naming the
// key and the command, and nothing sent.
TEST_F(RecordedCommands, EveryArgumentOfTheWrongTypeIsRefused) {
  // The cases are every forward plus set_settings and reveal_path. Those two do more than forward,
  // but they check arguments the same way.
  std::vector<std::pair<std::string, Json>> cases;
  for (const auto& f : kForwards) cases.emplace_back(f.name, Json::parse(f.args));
  cases.emplace_back("set_settings", Json{{"settings", Json::object()}});
  cases.emplace_back("reveal_path", Json{{"path", "/x"}});
  for (auto& [name, args] : cases) {
    // Arguments that are not objects, such as toggle_lock's [1] and toggle_pause's null, have no
    // keys to vary.
    if (!args.is_object()) continue;
    for (const auto& [key, value] : args.items()) {
      // pair_start never reads peer_id, so removing or retyping it changes nothing.
      if (key == "peer_id") continue;
      const std::string prefix = fmt::format("invalid args `{}` for command `{}`: ", key, name);
      for (bool missing : {true, false}) {
        Json bad = args;
        if (missing) bad.erase(key);
        else bad[key] = value.is_string() ? Json(5) : Json("x");
        auto answer = call(shell, name, bad.dump());
        ASSERT_TRUE(answer) << name;
        EXPECT_FALSE(answer->ok) << name << " " << bad;
        // rfind with position 0 can only match at the start, so this checks that the body begins
        // with the prefix.
        EXPECT_EQ(answer->body.rfind(prefix, 0), 0u) << answer->body;
        // A refused argument is caught before anything is queued, so the queue stays empty.
        EXPECT_EQ(sent(), std::vector<std::string>{}) << name << " " << bad;
      }
    }
  }
}

TEST_F(RecordedCommands, ArgumentErrorsSayWhatWasWrong) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // Each message names the key and the command, then says what was wrong: a missing key, arguments
  // that are not an object, a wrong type together with the value found, or a wrong length. Three
  // layout numbers are too many, and so are ten settings sections.
  const Case cases[] = {
      {"pair_start", R"({"peer_id": "p"})",
       "invalid args `peerId` for command `pair_start`: missing required key peerId"},
      {"unpair", "[1]", "invalid args `peerId` for command `unpair`: the arguments are not an object"},
      {"set_peer_enabled", R"({"peerId": "p", "enabled": "true"})",
       "invalid args `enabled` for command `set_peer_enabled`: invalid type: string \"true\", expected a boolean"},
      {"cancel_transfer", R"({"id": 7})",
       "invalid args `id` for command `cancel_transfer`: invalid type: integer `7`, expected a string"},
      {"set_layout", R"({"positions": {"a": {"x": 1}}})",
       "invalid args `positions` for command `set_layout`: missing field `y`"},
      {"set_layout", R"({"positions": {"a": [1, 2, 3]}})",
       "invalid args `positions` for command `set_layout`: invalid length 3, expected fewer elements in array"},
      {"set_layout", R"({"positions": {"a": {"x": "1", "y": 2}}})",
       "invalid args `positions` for command `set_layout`: invalid type: string \"1\", expected f64"},
      {"send_files", R"({"peerId": "p", "paths": ["/a", 5]})",
       "invalid args `paths` for command `send_files`: invalid type: integer `5`, expected a string"},
      {"set_settings", R"({"settings": {"general": null}})",
       "invalid args `settings` for command `set_settings`: invalid type: null, expected struct General"},
      {"set_settings", R"({"settings": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}]})",
       "invalid args `settings` for command `set_settings`: invalid length 10, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(shell, c.name, c.args), Answer::error(c.error)) << c.name << " " << c.args;
    EXPECT_EQ(sent(), std::vector<std::string>{});
  }
}

TEST_F(RecordedCommands, EveryCommandNameIsKnownAndNoOther) {
  const char* names[] = {"get_state",           "get_settings",
                         "set_settings",        "get_app_info",
                         "open_save_dir",       "quit_app",
                         "key_table",           "take_send_request",
                         "open_logs",           "reveal_path",
                         "pair_start",          "pair_submit",
                         "pair_cancel",         "unpair",
                         "set_peer_enabled",    "set_layout",
                         "send_files",          "cancel_transfer",
                         "answer_transfer",     "clear_transfers",
                         "toggle_lock",         "toggle_pause",
                         "request_permissions", "open_permission_settings",
                         "connect_address",     "regenerate_identity"};
  // The names are compared as sets, so the order in page_commands() does not matter.
  std::set<std::string_view> table;
  for (const auto& c : page_commands()) table.insert(c.name);
  EXPECT_EQ(table, std::set<std::string_view>(std::begin(names), std::end(names)));
  // Near misses of a real name (case, spaces, prefix, suffix) are not commands at all, so call
  // returns nullopt rather than an error answer.
  for (const char* near : {"Toggle_lock", "toggle_lock ", " toggle_lock", "toggle", "toggle_lockx"})
    EXPECT_FALSE(call(shell, near)) << near;
}

// The commands that do more than forward, against a running engine.
class EngineCommands : public testing::Test {
 protected:
  // Unlike RecordedCommands, this context drives a real engine and takes the fixture's log_filter.
  // A test may replace log_filter before calling start.
  void start() {
    engine.allow_discovery = false;
    ASSERT_TRUE(engine.start());
    ctx = std::make_shared<app::AppCtx>(engine.data_dir(), engine.handle(), log_filter, std::vector<std::string>{});
    shell.state().manage(ctx);
  }
  // Returns the settings the command answered, or a null Json when it failed, after recording that
  // failure.
  Json settings_answer(const std::string& settings) {
    auto answer = call(shell, "set_settings", R"({"settings": )" + settings + "}");
    EXPECT_TRUE(answer && answer->ok) << (answer ? answer->body : "no command");
    return answer && answer->ok ? Json::parse(answer->body) : Json();
  }
  // Loads the file from disk and serializes it again, so it compares with the answer in the same
  // serialized form.
  Json stored() { return Json::parse(config::serialize_settings(config::load_settings(settings_path()))); }
  std::filesystem::path settings_path() const { return config::settings_path(engine.data_dir()); }

  test::FakeShell shell;
  test::EngineFixture engine;
  app::LogFilterReload log_filter;
  std::shared_ptr<app::AppCtx> ctx;
};

TEST_F(EngineCommands, SetSettingsStoresTheWholeDocumentAsTheEngineClampedIt) {
  start();
  const Json defaults = Json::parse(config::serialize_settings(config::default_settings()));

  // Nothing given: every section takes its defaults, whatever was stored.
  EXPECT_EQ(settings_answer("{}"), defaults);
  EXPECT_EQ(stored(), defaults);

  // One section given: the others are not merged from what was stored.
  settings_answer(R"({"mouse": {"pointerSpeed": 2}})");
  auto answer = settings_answer(
      R"({"general": {"deviceName": "  Desk "}, "extra": {"x": 1}, "mouse": {"pointerSpeed": 9}})");
  // The device name is trimmed, the unknown section is dropped and the missing network section is
  // defaulted; the answer and the file agree.
  EXPECT_EQ(answer["general"]["deviceName"], "Desk");
  EXPECT_EQ(answer["mouse"]["pointerSpeed"], 5.0);  // clamped, and answered so
  EXPECT_EQ(answer["network"], defaults["network"]);
  EXPECT_FALSE(answer.contains("extra"));
  EXPECT_EQ(stored(), answer);

  // The array form: sections in order, the missing ones defaulted.
  answer = settings_answer(R"([{"deviceName": "Lab"}, {"enabled": false}])");
  EXPECT_EQ(answer["general"]["deviceName"], "Lab");
  EXPECT_EQ(answer["switching"]["enabled"], false);
  EXPECT_EQ(answer["mouse"], defaults["mouse"]);

  // A refused document changes nothing.
  EXPECT_FALSE(call(shell, "set_settings", R"({"settings": {"general": null}})")->ok);
  EXPECT_EQ(Json::parse(call(shell, "get_settings")->body), answer);
  // launchAtLogin was never changed, so the recording shell saw no call.
  EXPECT_EQ(shell.calls(), std::vector<std::string>{}) << "launch at login was never changed";
}

TEST_F(EngineCommands, SetSettingsFollowsTheStoredLevelAndLaunchAtLogin) {
  test::TempDir logs;
  auto pipeline = std::make_shared<app::LogPipeline>();
  pipeline->writer = std::make_shared<app::LogWriter>(*app::open_daily_log(logs.path()));
  log_filter = app::LogFilterReload(pipeline);
  start();
  // The filter is set back to info first, so the debug check below can only pass if the saved
  // logLevel raised it.
  log::set_filter(app::build_log_filter("info").directives);

  auto s = Json::parse(call(shell, "get_settings")->body);
  s["advanced"]["logLevel"] = "debug";
  settings_answer(s.dump());
  EXPECT_TRUE(log::enabled(log::Level::debug, "quolla_core::engine"));
  EXPECT_EQ(shell.calls(), std::vector<std::string>{}) << "launch at login did not change";

  s["general"]["launchAtLogin"] = true;
  settings_answer(s.dump());
  // The second save compares equal to what is stored, so only the first change reaches the shell.
  settings_answer(s.dump());  // the same again changes nothing
  EXPECT_EQ(shell.calls(), std::vector<std::string>{"launch at login"});

  // Calls take turns: each compares with what the one before it stored, so the registration
  // follows the last document even when the page sends two at once.
  std::vector<std::future<std::optional<Answer>>> answers;
  for (bool on : {false, true, false}) {
    s["general"]["launchAtLogin"] = on;
    // Each task gets its own copy of the document as it is now, so the three carry false, true and
    // false whatever happens to s later.
    answers.push_back(std::async(std::launch::async, [this, doc = s.dump()] {
      return call(shell, "set_settings", R"({"settings": )" + doc + "}");
    }));
  }
  for (auto& a : answers) EXPECT_TRUE(a.get()->ok);
  auto calls = shell.calls();
  // The three tasks can arrive in any order, so the test reads which value was stored last and
  // checks that the shell's last call matches it.
  const bool last = Json::parse(call(shell, "get_settings")->body)["general"]["launchAtLogin"];
  EXPECT_EQ(calls.back(), last ? "launch at login" : "no launch at login");
  // No two neighbouring calls are the same, so each registration the shell received was a real
  // change.
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_NE(calls[i], calls[i - 1]) << "a change was applied twice";
  // Sets the filter back to info so later tests do not run at debug.
  log::set_filter(app::build_log_filter("info").directives);
}

TEST_F(EngineCommands, ASettingsSaveThatFailedIsAFailure) {
  engine.write_settings = false;
  // The fixture's write_settings is off and a directory sits at the settings path, so the file
  // cannot be read at start. The save is refused rather than writing over it.
  std::filesystem::create_directories(config::settings_path(engine.data_dir()));  // cannot be written over
  start();
  auto answer = call(shell, "set_settings", R"({"settings": {"general": {"sounds": true}}})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->ok, false);
  EXPECT_EQ(answer->body, "not replacing " + settings_path().string() + ": it could not be read at start");
  // The engine holds what it was sent; the next edit tries again.
  EXPECT_EQ(Json::parse(call(shell, "get_settings")->body)["general"]["sounds"], true);
}

TEST_F(EngineCommands, FoldersOpenAndOnlyWhatTheSnapshotOffersIsShown) {
  test::TempDir outside;
  // The space in the folder's name checks that the path reaches the shell as one string.
  const auto inbox = engine.dir.path() / "in box";
  engine.settings.files.save_dir = inbox.string();
  start();

  // The receive folder is made and opened.
  EXPECT_EQ(call(shell, "open_save_dir"), Answer::null());
  EXPECT_TRUE(std::filesystem::is_directory(inbox));
  // A trailing slash still names the receive folder, and it is passed on as given.
  EXPECT_EQ(call(shell, "reveal_path", Json{{"path", inbox.string() + "/"}}.dump()), Answer::null());
  EXPECT_EQ(call(shell, "open_logs"), Answer::null());
  EXPECT_TRUE(std::filesystem::is_directory(engine.data_dir() / "logs"));
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"open " + inbox.string(), "open " + inbox.string() + "/",
                                                     "open " + (engine.data_dir() / "logs").string()}));

  // Nothing else, however it is spelled; and a file named as the receive folder is shown in
  // its folder, never opened.
  test::write_text(outside / "run.sh", "#!/bin/sh\n");
  // Refused: a folder outside, a file outside, a path that leaves the receive folder and comes
  // back in by name, the receive folder's parent, and the empty path.
  for (auto path :
       {outside.path(), outside / "run.sh", inbox / ".." / "in box" / "x", inbox / "..", std::filesystem::path("")}) {
    EXPECT_EQ(call(shell, "reveal_path", Json{{"path", path.string()}}.dump()),
              Answer::error("Quolla only shows its receive folder and the files it received."))
        << path;
  }
  // The refused requests reached the shell not at all; it still holds only the three earlier
  // calls.
  EXPECT_EQ(shell.calls().size(), 3u);
  auto s = Json::parse(call(shell, "get_settings")->body);
  // With saveDir pointing at a file, that file is the receive folder's path, so reveal_path shows
  // it in its folder ("reveal") instead of opening it.
  s["files"]["saveDir"] = (outside / "run.sh").string();
  settings_answer(s.dump());
  EXPECT_EQ(call(shell, "reveal_path", Json{{"path", (outside / "run.sh").string()}}.dump()), Answer::null());
  EXPECT_EQ(shell.calls().back(), "reveal " + (outside / "run.sh").string());

  // A receive folder that cannot be made: the system's reason.
  EXPECT_EQ(call(shell, "open_save_dir"), Answer::error("Not a directory (os error 20)"));
  EXPECT_FALSE(std::filesystem::is_directory(outside / "run.sh"));

  engine.shutdown();
  // After shutdown, commands that read the engine's settings or snapshot answer kEngineStopped.
  // open_logs needs only the data folder, so it recreates logs.
  EXPECT_EQ(call(shell, "open_save_dir"), Answer::error(std::string(kEngineStopped)));
  EXPECT_EQ(call(shell, "reveal_path", Json{{"path", inbox.string()}}.dump()),
            Answer::error(std::string(kEngineStopped)));
  std::filesystem::remove_all(engine.data_dir() / "logs");
  EXPECT_EQ(call(shell, "open_logs"), Answer::null());  // needs no engine
  EXPECT_TRUE(std::filesystem::is_directory(engine.data_dir() / "logs"));
  // A plain forward still answers null after shutdown, but set_settings, whose answer comes from
  // the engine, reports that it has stopped.
  EXPECT_EQ(call(shell, "toggle_lock"), Answer::null());
  EXPECT_EQ(call(shell, "set_settings", R"({"settings": {}})"), Answer::error(std::string(kEngineStopped)));
}

TEST_F(EngineCommands, QuitStopsTheEngineThenExits) {
  start();
  EXPECT_EQ(call(shell, "quit_app"), Answer::null());
  // quit_app sets quitting and then has the shell exit with status 0, the only call recorded. The
  // engine is stopped afterwards, as the following get_state shows.
  EXPECT_TRUE(ctx->quitting.get());
  EXPECT_EQ(shell.calls(), std::vector<std::string>{"exit 0"});
  EXPECT_EQ(call(shell, "get_state"), Answer::error(std::string(kEngineStopped)));
  EXPECT_EQ(call(shell, "quit_app"), Answer::null());  // a second quit still exits
}

}  // namespace
}  // namespace quolla::bridge
