/*
 * Tests an engine started through the fixture. They cover the first snapshot it publishes and the
 * key order of that document, and how it carries on when its port, its discovery socket or its
 * input hooks are taken or fail. They also cover refusing a corrupt identity, the pacing of
 * snapshots under a held clock, how settings commands clamp, store and answer, and that requests
 * after shutdown fail. Each test builds its own fixture, waits for snapshots with wait_for_state
 * and awaits answers to handle requests through run.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/net/socket_error.hpp"
#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/manual_clock.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;

#ifdef _WIN32
// The value the snapshot's me.os field must hold on the platform this test is built for.
constexpr const char* kOsName = "windows";
#else
constexpr const char* kOsName = "linux";
#endif
// The system's own text for an address another socket holds.
const std::string address_in_use = net::socket_error(asio::error::address_in_use).message;

// Accepts any snapshot, so wait_for_state returns the first one published.
bool any(const AppState&) { return true; }

TEST(EngineStart, FirstSnapshotNamesThisComputerInDocumentOrder) {
  EngineFixture f;
  ASSERT_TRUE(f.start());
  // Nothing else holds the configured port here, so the engine bound exactly that one.
  EXPECT_EQ(f.handle().port(), f.settings.network.port);
  auto state = f.wait_for_state(any);
  ASSERT_TRUE(state);
  auto identity = load_identity(config::identity_path(f.data_dir()));
  ASSERT_TRUE(identity);
  EXPECT_EQ(state->me.id, identity_device_id(*identity));
  EXPECT_EQ(state->me.name, config::default_device_name());
  EXPECT_EQ(state->me.fingerprint, fingerprint(identity->public_key));
  EXPECT_EQ(state->me.version, "1.0.0");
  EXPECT_TRUE(state->peers.empty());
  EXPECT_TRUE(state->warnings.empty());
  EXPECT_EQ(state->layout.rev, 1u);  // this computer was given its place
  EXPECT_TRUE(state->layout.positions.contains(state->me.id));

  // ordered_json keeps keys in the order they were written, whereas plain json sorts them and
  // would hide the writer's order.
  auto doc = nlohmann::ordered_json::parse(write_app_state(*state));
  std::vector<std::string> keys, me_keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  for (const auto& [k, v] : doc["me"].items()) me_keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"me", "peers", "layout", "focus", "locked", "paused", "transfers",
                                            "permissions", "pairing", "warnings", "stats"}));
  EXPECT_EQ(me_keys, (std::vector<std::string>{"id", "name", "os", "version", "fingerprint", "screens", "addresses"}));
  EXPECT_EQ(doc["me"]["os"], kOsName);
  EXPECT_EQ(doc["focus"].dump(), R"({"kind":"local"})");
  EXPECT_TRUE(doc["pairing"].is_null());
  EXPECT_EQ(doc["permissions"].dump(), R"({"accessibility":"notRequired","capture":"running","detail":null})");
}

TEST(EngineStart, TakenPortMovesToTheNextWithANotice) {
  EngineFixture f;
  const auto p = f.settings.network.port;
  asio::io_context io;
  // Holding the configured port on loopback before start makes the engine's own bind there fail
  // with address in use.
  asio::ip::tcp::acceptor taken(io, {asio::ip::address_v4::loopback(), p});
  test::LogCapture log;
  ASSERT_TRUE(f.start());
  // Other tests may hold the next port for a moment; any of the nine after it is right.
  const auto bound = f.handle().port();
  EXPECT_GT(bound, p);
  EXPECT_LE(bound, p + 9);
  // The log carries the system's own message for the failure, the same text built into
  // address_in_use above.
  EXPECT_TRUE(log.contains("port " + std::to_string(p) + " unavailable: " + address_in_use));
  auto state = f.wait_for_state(any);
  ASSERT_TRUE(state);
  ASSERT_EQ(state->warnings.size(), 1u);
  EXPECT_EQ(state->warnings[0].id, "port");
  EXPECT_EQ(state->warnings[0].title, "Network");
  EXPECT_EQ(state->warnings[0].body,
            "Port " + std::to_string(p) + " is in use, so Quolla is using " + std::to_string(bound) + ".");
  // request_paths reports the port actually bound, not the configured one.
  EXPECT_EQ(f.run(f.handle().request_paths())->port, bound);
}

TEST(EngineStart, DiscoverySocketFailingLeavesANotice) {
  EngineFixture f;
  asio::io_context io;
  // Only a UDP socket takes the port number, so start still succeeds and the single warning is
  // discovery's.
  asio::ip::udp::socket taken(io, {asio::ip::address_v4::loopback(), f.settings.network.port});
  test::LogCapture log;
  ASSERT_TRUE(f.start());
  EXPECT_TRUE(log.contains("discovery unavailable: " + address_in_use));
  auto state = f.wait_for_state(any);
  ASSERT_EQ(state->warnings.size(), 1u);
  EXPECT_EQ(state->warnings[0].body,
            "Automatic discovery is unavailable (" + address_in_use + "). Add devices by address instead.");
}

TEST(EngineStart, CorruptIdentityFailsAndIsLeftAlone) {
  EngineFixture f;
  std::filesystem::create_directories(f.data_dir());
  // Text that is not JSON stands where the identity file is read.
  test::write_text(config::identity_path(f.data_dir()), "{not json");
  auto started = f.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "identity file is corrupt");
  // The failed start leaves the corrupt file's bytes as they were rather than writing a new
  // identity over them.
  EXPECT_EQ(test::read_text(config::identity_path(f.data_dir())), "{not json");
}

TEST(EngineStart, HooksThatCannotStartShowAsCaptureFailure) {
  EngineFixture f;
  // The simulated hooks refuse to start with this reason; the engine still starts and shows the
  // reason as both permissions.detail and the warning body.
  f.platform->set_hook_start(sim::HookStart::fail, "no input access");
  ASSERT_TRUE(f.start());
  auto state = f.wait_for_state(any);
  EXPECT_EQ(state->permissions.capture, CaptureState::failed);
  EXPECT_EQ(state->permissions.detail, "no input access");
  ASSERT_EQ(state->warnings.size(), 1u);
  EXPECT_EQ(state->warnings[0].id, "capture");
  EXPECT_EQ(state->warnings[0].body, "no input access");
}

// With the clock held still, snapshots go out only when 80 ms have passed since the last one,
// however many changes come in between.
TEST(EnginePublish, BurstOfChangesGivesOneSnapshotPerInterval) {
  EngineFixture f;
  auto clock = std::make_shared<test::ManualClock>();
  // The clock is replaced before start, so time passes only when the test calls advance.
  f.clock = clock;
  ASSERT_TRUE(f.start());
  auto settings = f.run(f.handle().request_settings());
  ASSERT_TRUE(settings);
  EXPECT_EQ(f.state_count(), 0u) << "published before 80 ms had passed";

  // Ten changes made within one instant, alternating sounds on and off, produce no snapshot.
  for (int i = 0; i < 10; ++i) {
    settings->general.sounds = i % 2 == 0;
    ASSERT_TRUE(f.run(f.handle().request_set_settings(*settings)));
  }
  EXPECT_EQ(f.state_count(), 0u);
  clock->advance(79ms);
  (void)f.run(f.handle().request_paths());
  EXPECT_EQ(f.state_count(), 0u);
  clock->advance(1ms);  // exactly 80 ms: the next item handled publishes
  (void)f.run(f.handle().request_paths());
  // Publishing may come just after the handled item, so the wait allows up to five seconds.
  ASSERT_TRUE(f.wait_for_state(any, 5s));
  EXPECT_EQ(f.state_count(), 1u);

  settings->general.sounds = true;
  ASSERT_TRUE(f.run(f.handle().request_set_settings(*settings)));
  // Only 40 ms after the last snapshot, a new change is not published: the interval counts from
  // the last snapshot, not from the change.
  clock->advance(40ms);
  (void)f.run(f.handle().request_paths());
  EXPECT_EQ(f.state_count(), 1u);
}

TEST(EngineCommands, SetSettingsClampsStoresAndAnswersTheStoredCopy) {
  EngineFixture f;
  ASSERT_TRUE(f.start());
  auto s = *f.run(f.handle().request_settings());
  // Out-of-range values: port 80, a zero heartbeat timeout, pointer speed 9 and a name padded with
  // blanks.
  s.network.port = 80;
  s.network.heartbeat_timeout_secs = 0;
  s.mouse.pointer_speed = 9;
  s.general.device_name = "  Desk  ";
  auto answer = f.run(f.handle().request_set_settings(s));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->saved);
  const auto& stored = answer->settings;
  // Each value comes back clamped or trimmed: port 80 becomes 24727, heartbeat 0 becomes 2, speed
  // 9 becomes 5.0, "  Desk  " becomes "Desk".
  EXPECT_EQ(stored.network.port, 24727);
  EXPECT_EQ(stored.network.heartbeat_timeout_secs, 2u);
  EXPECT_EQ(stored.mouse.pointer_speed, 5.0);
  EXPECT_EQ(stored.general.device_name, "Desk");
  EXPECT_EQ(*f.run(f.handle().request_settings()), stored);
  // The engine's own copy and the file on disk both equal the answered copy.
  EXPECT_EQ(config::load_settings(config::settings_path(f.data_dir())), stored);

  auto state = f.wait_for_state([](const AppState& st) { return st.me.name == "Desk"; });
  ASSERT_TRUE(state);
  ASSERT_EQ(state->warnings.size(), 1u);
  EXPECT_EQ(state->warnings[0].body, "Restart Quolla to start using the new network port.");
  // The new port waits for a restart, so request_paths still reports the port bound at start.
  EXPECT_EQ(f.run(f.handle().request_paths())->port, f.handle().port());
}

// A failed save of the settings goes back to the asker, who shows it; a toast from the engine
// as well would tell the user twice.
TEST(EngineCommands, FailedSaveIsAnsweredWithoutAToastAndKeepsTheNewSettings) {
  EngineFixture f;
  f.write_settings = false;
  std::filesystem::create_directories(config::settings_path(f.data_dir()));  // cannot be written over
  ASSERT_TRUE(f.start());
  auto s = *f.run(f.handle().request_settings());
  // A directory stands at the settings path, so it cannot be read at start and the engine refuses
  // to replace it.
  const std::string why = "not replacing " + config::settings_path(f.data_dir()).string() +
                          ": it could not be read at start";
  // Both saves fail, yet each answer carries the new sounds value, which the engine keeps.
  for (bool sounds : {true, false}) {
    s.general.sounds = sounds;
    auto answer = f.run(f.handle().request_set_settings(s));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->settings.general.sounds, sounds);
    ASSERT_FALSE(answer->saved);
    EXPECT_EQ(answer->saved.error().message, why);
  }
  // Notices arrive in order: once this one is in, a toast of either save would be in too.
  f.handle().send_command(cmd::PairStart{"nobody"});
  ASSERT_TRUE(f.wait_for_event([](const UiEvent& e) {
    auto* t = std::get_if<ui::Toast>(&e);
    return t && t->title == "That device went away";
  }));
  auto is_error_toast = [](const UiEvent& e) {
    auto* t = std::get_if<ui::Toast>(&e);
    return t && t->kind == "error";
  };
  auto events = f.ui_events();
  // Neither failed save raised an error toast.
  EXPECT_EQ(std::count_if(events.begin(), events.end(), is_error_toast), 0);
}

TEST(EngineCommands, PathsFollowTheSaveFolderSetting) {
  EngineFixture f;
  // A save folder of only blanks counts as unset and falls back to the default.
  f.settings.files.save_dir = "   ";
  ASSERT_TRUE(f.start());
  auto paths = f.run(f.handle().request_paths());
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->save_folder, config::default_save_dir());
  EXPECT_EQ(paths->log_folder, f.data_dir() / "logs");
  auto s = *f.run(f.handle().request_settings());
  // Blanks around the path are trimmed before it is used.
  s.files.save_dir = "  /srv/inbox ";
  ASSERT_TRUE(f.run(f.handle().request_set_settings(s)));
  EXPECT_EQ(f.run(f.handle().request_paths())->save_folder, std::filesystem::path("/srv/inbox"));
}

TEST(EngineShutdown, LaterRequestsGetTheEngineGoneError) {
  EngineFixture f;
  ASSERT_TRUE(f.start());
  f.shutdown();
  // After shutdown every request fails with kEngineGone rather than waiting.
  auto state = f.run(f.handle().request_state());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().message, kEngineGone);
  EXPECT_FALSE(f.run(f.handle().request_settings()));
  f.run(f.handle().request_shutdown());  // returns at once
  // A command sent to the stopped engine only has to return.
  f.handle().send_command(cmd::TogglePause{});
}

}  // namespace
}  // namespace quolla::engine
