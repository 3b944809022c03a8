/*
 * Tests the engine's commands: enabling and disabling a peer, setting the layout, making a new
 * identity, connecting to a typed address and asking for input permissions. Most tests first build
 * a Connected pair, and its start() must run before a_id, b_id or layout are read. A command goes
 * in through send_command. The tests rely on a request_state run straight after it to see its
 * effect, or they use poll_state to wait until a predicate holds. Each result is checked in the
 * AppState snapshot and in the files the engine writes under its data directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/layout.hpp"
#include "quolla-core/config/trust_store.hpp"
#include "support/engine_fixture.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::other;
using test::other_connected;

// The engine's own device id, taken from a state snapshot that run waits for.
std::string id_of(EngineFixture& f) { return f.run(f.handle().request_state())->me.id; }

// Two engines that trust each other, connected, with one layout between them.
struct Connected {
  EngineFixture a, b;
  std::string a_id, b_id;
  Layout layout;
  // A failing ASSERT here returns only from start, not from the test that called it, so a test can
  // go on with empty ids.
  void start() {
    test::pre_pair(a, b);
    // B announces itself to A as it starts, so neither waits for the once-a-second reconnect.
    b.settings.network.manual_peers = {"127.0.0.1:" + std::to_string(a.settings.network.port)};
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(a.poll_state(other_connected));
    ASSERT_TRUE(b.poll_state(other_connected));
    a_id = id_of(a);
    b_id = id_of(b);
    // Polls A while reading a fresh snapshot of B inside the predicate, until both hold the same
    // layout with two positions.
    auto agreed = a.poll_state([&](const AppState& s) {
      return s.layout.positions.size() == 2 && s.layout == b.run(b.handle().request_state())->layout;
    });
    ASSERT_TRUE(agreed);
    // The agreed layout is the baseline whose rev and positions later checks compare against.
    layout = agreed->layout;
  }
};

TEST(PeerEnabled, DisablingTakesThePeerOfflineAndEnablingBringsItBack) {
  Connected t;
  t.start();
  const auto peers_json = config::peers_path(t.a.data_dir());
  const auto before = test::read_text(peers_json);
  // An id that no trust store holds must leave peers.json byte for byte unchanged. The
  // request_state round trip after the command makes sure it was handled before the file is read
  // again.
  t.a.handle().send_command(cmd::SetPeerEnabled{"0123456789abcdef", false});
  (void)t.a.run(t.a.handle().request_state());
  EXPECT_EQ(test::read_text(peers_json), before) << "an unknown id changed the trust store";

  t.a.handle().send_command(cmd::SetPeerEnabled{t.b_id, false});
  // Disabling shows up three ways: in A's state as offline, in A's stored trust entry, and on B as
  // a session that is no longer connected.
  auto off = t.a.poll_state([](const AppState& s) { return !other(s)->enabled; });
  ASSERT_TRUE(off);
  EXPECT_EQ(other(*off)->status, PeerStatus::offline);
  EXPECT_FALSE(load_trust_store(peers_json).peers.at(t.b_id).enabled);
  EXPECT_TRUE(t.b.poll_state([](const AppState& s) { return other(s)->status != PeerStatus::connected; }));

  // Enabling again must reconnect both sides with no other step, and must store enabled as true.
  t.a.handle().send_command(cmd::SetPeerEnabled{t.b_id, true});
  EXPECT_TRUE(t.a.poll_state(other_connected));
  EXPECT_TRUE(t.b.poll_state(other_connected));
  EXPECT_TRUE(load_trust_store(peers_json).peers.at(t.b_id).enabled);
}

TEST(SetLayout, RoundsKeepsKnownFiniteEntriesStoresAndReachesThePeer) {
  Connected t;
  t.start();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::map<std::string, Pos> sent;
    Pos own, peer;  // the positions then held
  };
  // Case one: A's (10.5, -10.5) rounds to (11, -11) and B's (-2.5, 0.49) to (-3, 0). Case two has
  // only NaN, infinite or unknown entries, so every entry is dropped and both positions stay as
  // case one left them. Case three sends nothing and also keeps them.
  const std::vector<Case> cases{
      {{{t.a_id, {10.5, -10.5}}, {t.b_id, {-2.5, 0.49}}}, {11, -11}, {-3, 0}},
      {{{t.a_id, {nan, 0}}, {t.b_id, {1, inf}}, {"0123456789abcdef", {1, 1}}}, {11, -11}, {-3, 0}},
      {{}, {11, -11}, {-3, 0}},
  };
  auto rev = t.layout.rev;
  for (const auto& c : cases) {
    t.a.handle().send_command(cmd::SetLayout{c.sent});
    auto s = t.a.run(t.a.handle().request_state());
    // Every SetLayout is expected to raise rev by exactly one and make A the author, even when no
    // position changed.
    ++rev;
    EXPECT_EQ(s->layout.rev, rev);
    EXPECT_EQ(s->layout.author, t.a_id);
    EXPECT_EQ(s->layout.positions, (std::map<std::string, Pos>{{t.a_id, c.own}, {t.b_id, c.peer}}));
    EXPECT_EQ(load_layout(config::layout_path(t.a.data_dir())), s->layout);
    // B must end up holding the very layout A stored, or the failure names the rev it stalled at.
    EXPECT_TRUE(t.b.poll_state([&](const AppState& b) { return b.layout == s->layout; })) << "rev " << rev;
  }
}

TEST(RegenerateIdentity, ForgetsPeersAndKeepsThisComputersPlace) {
  Connected t;
  t.start();
  // A new identity should leave no peer paired and an empty trust store, and the identity file
  // should read back as the new id.
  t.a.handle().send_command(cmd::RegenerateIdentity{});
  auto s = t.a.poll_state([&](const AppState& s) { return s.me.id != t.a_id; });
  ASSERT_TRUE(s);
  EXPECT_TRUE(std::none_of(s->peers.begin(), s->peers.end(), [](const PeerView& p) { return p.paired; }));
  EXPECT_TRUE(load_trust_store(config::peers_path(t.a.data_dir())).peers.empty());
  auto stored = load_identity(config::identity_path(t.a.data_dir()));
  ASSERT_TRUE(stored);
  EXPECT_EQ(identity_device_id(*stored), s->me.id);

  // The layout moves to rev + 1 under the new id. A's old position is carried over to that id, and
  // B's entry is kept unchanged.
  EXPECT_EQ(s->layout.rev, t.layout.rev + 1);
  EXPECT_EQ(s->layout.author, s->me.id);
  EXPECT_EQ(s->layout.positions, (std::map<std::string, Pos>{{s->me.id, t.layout.positions.at(t.a_id)},
                                                             {t.b_id, t.layout.positions.at(t.b_id)}}));
  EXPECT_EQ(load_layout(config::layout_path(t.a.data_dir())), s->layout);
  EXPECT_TRUE(t.a.wait_for_event([](const UiEvent& e) {
    auto* toast = std::get_if<ui::Toast>(&e);
    return toast && toast->kind == "success" && toast->title == "New identity created" &&
           toast->body == "Pair your other computers again to keep using them.";
  }));
  // B loses its session because A's old identity, which B trusted, is gone.
  EXPECT_TRUE(t.b.poll_state([](const AppState& s) { return other(s)->status != PeerStatus::connected; }));
}

// Typed texts that fail before any name service is asked: a port that is no number.
TEST(ConnectAddress, TextThatDoesNotResolveFailsThePairingWithIt) {
  EngineFixture a;
  ASSERT_TRUE(a.start());
  // The text with padding must fail the same way, and the error names the trimmed text, so leading
  // and trailing spaces and tabs are stripped first.
  for (const char* typed : {"quolla-test:notaport", "  quolla-test:notaport\t"}) {
    a.handle().send_command(cmd::ConnectAddress{typed});
    auto s = a.poll_state([](const AppState& s) { return s.pairing && s.pairing->stage == PairingStage::failed; });
    ASSERT_TRUE(s) << typed;
    EXPECT_EQ(s->pairing->peer_name, "quolla-test:notaport");
    EXPECT_EQ(s->pairing->error, "Couldn't find \u201cquolla-test:notaport\u201d on the network.");
    // Cancelling clears the failed pairing, so the next pass and the blank-address check start
    // with no pairing.
    a.handle().send_command(cmd::PairCancel{});
  }
  a.handle().send_command(cmd::ConnectAddress{" \t "});
  EXPECT_FALSE(a.run(a.handle().request_state())->pairing) << "a blank address started a pairing";
}

// The user corrects a typo: the first text's failure must not end the pairing with the second.
TEST(ConnectAddress, EarlierTextThatDoesNotResolveLeavesTheNewPairingAlone) {
  EngineFixture a, b;
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  // The two commands are sent back to back, so the first one fails while the pairing for the
  // second is already under way.
  a.handle().send_command(cmd::ConnectAddress{"quolla-test:notaport"});
  a.handle().send_command(cmd::ConnectAddress{"127.0.0.1:" + std::to_string(b.handle().port())});
  // Waiting for either stage turns a wrong outcome into a visible error message instead of a
  // timeout.
  auto s = a.poll_state([](const AppState& s) {
    return s.pairing && (s.pairing->stage == PairingStage::enter_code || s.pairing->stage == PairingStage::failed);
  });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pairing->stage, PairingStage::enter_code) << s->pairing->error.value_or("");
}

// Hooks that failed at start are started again once the user has granted access.
TEST(Permissions, RequestStartsFailedHooksAgainAndSettingsOnlyOpen) {
  EngineFixture f;
  // Hooks fail at start, so capture begins in the failed state.
  f.platform->set_hook_start(sim::HookStart::fail, "no input access");
  ASSERT_TRUE(f.start());
  ASSERT_EQ(f.run(f.handle().request_state())->permissions.capture, CaptureState::failed);

  // Opening the settings alone must not restart the hooks, and it is counted once.
  f.handle().send_command(cmd::OpenPermissionSettings{});
  EXPECT_EQ(f.run(f.handle().request_state())->permissions.capture, CaptureState::failed);
  EXPECT_EQ(f.platform->permission_settings_opened(), 1);

  // With hooks now able to run, RequestPermissions restarts them and asks once, without opening
  // the settings a second time.
  f.platform->set_hook_start(sim::HookStart::run);
  f.handle().send_command(cmd::RequestPermissions{});
  EXPECT_TRUE(f.poll_state([](const AppState& s) { return s.permissions.capture == CaptureState::running; }));
  EXPECT_EQ(f.platform->permission_requests(), 1);
  EXPECT_EQ(f.platform->permission_settings_opened(), 1);
}

}  // namespace
}  // namespace quolla::engine
