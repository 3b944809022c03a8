#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/trust_store.hpp"
#include "support/engine_fixture.hpp"
#include "support/manual_clock.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::other;
using test::other_connected;

const char* const kBusy = "The other computer is busy. Try again in a moment.";
const char* const kCancelled = "Pairing was cancelled on the other computer.";

// Two engines on loopback with names that tell them apart; A pairs, B answers.
struct Two {
  EngineFixture a, b;
  Two() {
    a.settings.general.device_name = "Alpha";
    b.settings.general.device_name = "Beta";
  }
  void start() {
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
  }
};

std::string address_of(EngineFixture& f) { return "127.0.0.1:" + std::to_string(f.handle().port()); }

std::function<bool(const AppState&)> at_stage(PairingStage stage) {
  return [stage](const AppState& s) { return s.pairing && s.pairing->stage == stage; };
}

bool no_pairing(const AppState& s) { return !s.pairing; }

// The code the responder shows, as shown ("123 456").
std::string shown_code(EngineFixture& responder) {
  auto s = responder.poll_state(at_stage(PairingStage::show_code));
  if (s && s->pairing->code && s->pairing->code->size() == 7) return *s->pairing->code;
  ADD_FAILURE() << "the responder shows no code";
  return "000 000";
}

// Typed on the initiator with the two halves joined by sep.
std::string typed(const std::string& shown, const std::string& sep) {
  return shown.substr(0, 3) + sep + shown.substr(4);
}

std::string other_code(const std::string& shown) {
  std::string wrong = typed(shown, "");
  wrong[5] = wrong[5] == '9' ? '0' : static_cast<char>(wrong[5] + 1);
  return wrong;
}

// A asks B by address; returns B's code once A waits for it.
std::string ask(Two& t) {
  t.a.handle().send_command(cmd::ConnectAddress{address_of(t.b)});
  auto code = shown_code(t.b);
  EXPECT_TRUE(t.a.poll_state(at_stage(PairingStage::enter_code)));
  return code;
}

std::optional<std::string> error_when_failed(EngineFixture& f) {
  auto s = f.poll_state(at_stage(PairingStage::failed));
  if (!s) return std::nullopt;
  return s->pairing->error;
}

bool trusts(EngineFixture& f, EngineFixture& other) {
  auto key = load_identity(config::identity_path(other.data_dir()));
  return key && find_trusted_peer(load_trust_store(config::peers_path(f.data_dir())), key->public_key);
}

class PairingByAddress : public testing::TestWithParam<const char*> {};

TEST_P(PairingByAddress, CodeTypedWithASeparatorPairsBothAndConnects) {
  Two t;
  t.start();
  auto code = ask(t);
  ASSERT_EQ(code.size(), 7u);
  EXPECT_EQ(code[3], ' ');
  EXPECT_TRUE(t.b.wait_for_event([&](const UiEvent& e) {
    auto* n = std::get_if<ui::Notify>(&e);
    return n && n->title == "Alpha wants to pair" && n->body == "Enter " + code + " on Alpha.";
  }));

  t.a.handle().send_command(cmd::PairSubmit{typed(code, GetParam())});
  auto a = t.a.poll_state(at_stage(PairingStage::success));
  auto b = t.b.poll_state(at_stage(PairingStage::success));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->pairing->peer_name, "Beta");
  EXPECT_EQ(b->pairing->peer_name, "Alpha");
  EXPECT_EQ(b->pairing->code, std::nullopt);
  EXPECT_TRUE(trusts(t.a, t.b));
  EXPECT_TRUE(trusts(t.b, t.a));
  EXPECT_TRUE(t.a.wait_for_event([](const UiEvent& e) {
    auto* toast = std::get_if<ui::Toast>(&e);
    return toast && toast->kind == "success" && toast->title == "Paired with Beta";
  }));

  auto ca = t.a.poll_state(other_connected);
  auto cb = t.b.poll_state(other_connected);
  ASSERT_TRUE(ca && cb);
  EXPECT_EQ(ca->peers[0].name, "Beta");
  EXPECT_EQ(cb->peers[0].name, "Alpha");
  // The typed address is kept for announcements.
  EXPECT_EQ(t.a.run(t.a.handle().request_settings())->network.manual_peers, std::vector<std::string>{address_of(t.b)});

  // Each side is told once, by "Paired with"; the greeting that follows on that session adds nothing.
  for (auto [f, name] : {std::pair{&t.a, "Beta"}, std::pair{&t.b, "Alpha"}}) {
    // Notices arrive in order: once this one is in, a toast of the greeting would be in too.
    f->handle().send_command(cmd::PairStart{"nobody"});
    ASSERT_TRUE(f->wait_for_event([](const UiEvent& e) {
      auto* toast = std::get_if<ui::Toast>(&e);
      return toast && toast->title == "That device went away";
    }));
    std::vector<std::string> told;
    for (const auto& e : f->ui_events())
      if (auto* toast = std::get_if<ui::Toast>(&e); toast && toast->kind == "success") told.push_back(toast->title);
    EXPECT_EQ(told, std::vector<std::string>{std::string("Paired with ") + name});
  }
}

INSTANTIATE_TEST_SUITE_P(Separators, PairingByAddress, testing::Values(" ", "-"));

TEST(Pairing, WrongCodeFailsBothSidesWithTheirTexts) {
  Two t;
  t.start();
  auto code = ask(t);
  t.a.handle().send_command(cmd::PairSubmit{"12345"});
  auto short_code = t.a.poll_state([](const AppState& s) { return s.pairing && s.pairing->error; });
  ASSERT_TRUE(short_code);
  EXPECT_EQ(short_code->pairing->stage, PairingStage::enter_code);
  EXPECT_EQ(short_code->pairing->error, "Enter all six digits.");

  t.a.handle().send_command(cmd::PairSubmit{other_code(code)});
  EXPECT_EQ(error_when_failed(t.b), "The code entered on the other computer didn't match.");
  EXPECT_EQ(error_when_failed(t.a), "The code didn't match. Try again with the new code.");
  EXPECT_FALSE(trusts(t.a, t.b));
  EXPECT_FALSE(trusts(t.b, t.a));
}

// Nobody speaks on a pairing session while the code is read and typed; that silence may outlast
// the heartbeat time-out.
TEST(Pairing, CodeTypedAfterTheHeartbeatTimeOutStillPairs) {
  Two t;
  t.a.settings.network.heartbeat_timeout_secs = 2;
  t.b.settings.network.heartbeat_timeout_secs = 2;
  t.start();
  auto code = ask(t);
  std::this_thread::sleep_for(3s);
  t.a.handle().send_command(cmd::PairSubmit{typed(code, "")});
  EXPECT_TRUE(t.a.poll_state(at_stage(PairingStage::success)));
  EXPECT_TRUE(t.b.poll_state(at_stage(PairingStage::success)));
  EXPECT_TRUE(t.a.poll_state(other_connected));
}

class PairingCancel : public testing::TestWithParam<bool> {};

TEST_P(PairingCancel, EndsTheOtherSide) {
  const bool on_initiator = GetParam();
  Two t;
  t.start();
  ask(t);
  EngineFixture& canceller = on_initiator ? t.a : t.b;
  EngineFixture& other = on_initiator ? t.b : t.a;
  canceller.handle().send_command(cmd::PairCancel{});
  EXPECT_TRUE(canceller.poll_state(no_pairing));
  EXPECT_EQ(error_when_failed(other), kCancelled);
}

INSTANTIATE_TEST_SUITE_P(Side, PairingCancel, testing::Bool(),
                         [](const auto& info) { return info.param ? "Initiator" : "Responder"; });

// A asks B by address and waits for the outcome: B's code when B took the request, or A's
// error when the pairing failed.
struct Outcome {
  std::string code;
  std::optional<std::string> error;
};

Outcome ask_once(EngineFixture& a, EngineFixture& b) {
  a.handle().send_command(cmd::ConnectAddress{address_of(b)});
  auto s = a.poll_state([](const AppState& s) {
    return s.pairing && (s.pairing->stage == PairingStage::enter_code || s.pairing->stage == PairingStage::failed);
  });
  if (!s) return {"", "no answer"};
  if (s->pairing->stage == PairingStage::failed) return {"", s->pairing->error};
  return {shown_code(b), std::nullopt};
}

// A wrong code typed on A, seen through to the end on both sides.
void type_wrong_code(EngineFixture& a, EngineFixture& b, const std::string& code) {
  a.handle().send_command(cmd::PairSubmit{other_code(code)});
  ASSERT_TRUE(b.poll_state(at_stage(PairingStage::failed)));
  ASSERT_EQ(error_when_failed(a), "The code didn't match. Try again with the new code.");
}

// After five wrong codes the responder turns requests away for a minute, twice as long after
// every further wrong code, at most an hour; its own clock decides.
TEST(PairingLockout, WrongCodesLockTheResponderForGrowingPeriods) {
  Two t;
  auto clock = std::make_shared<test::ManualClock>();
  t.b.clock = clock;
  t.start();
  for (int i = 0; i < 5; ++i) {
    clock->advance(1s);
    auto asked = ask_once(t.a, t.b);
    ASSERT_EQ(asked.error, std::nullopt) << "attempt " << i;
    type_wrong_code(t.a, t.b, asked.code);
  }
  const std::vector<std::chrono::minutes> lockouts{1min, 2min, 4min, 8min, 16min, 32min, 60min, 60min};
  for (std::size_t i = 0; i < lockouts.size(); ++i) {
    clock->advance(lockouts[i] - 1ms);
    EXPECT_EQ(ask_once(t.a, t.b).error, kBusy) << "after wrong code " << i + 5;
    clock->advance(1ms);
    auto asked = ask_once(t.a, t.b);
    ASSERT_EQ(asked.error, std::nullopt) << "after wrong code " << i + 5;
    if (i + 1 < lockouts.size()) {
      type_wrong_code(t.a, t.b, asked.code);
    } else {
      t.a.handle().send_command(cmd::PairSubmit{asked.code});
      EXPECT_TRUE(t.b.poll_state(at_stage(PairingStage::success)));
    }
  }
}

// While one pairing runs, and within a second of the last request it took, the responder sends
// everyone else away.
TEST(PairingBusy, SecondAskerAndQuickRetriesAreTurnedAway) {
  Two t;
  EngineFixture c;
  auto clock = std::make_shared<test::ManualClock>();
  t.b.clock = clock;
  t.start();
  ASSERT_TRUE(c.start());
  auto asked = ask_once(t.a, t.b);
  ASSERT_EQ(asked.error, std::nullopt);
  clock->advance(5s);
  EXPECT_EQ(ask_once(c, t.b).error, kBusy);
  EXPECT_EQ(t.b.run(t.b.handle().request_state())->pairing->code, asked.code) << "the busy answer changed B";

  t.a.handle().send_command(cmd::PairCancel{});
  ASSERT_EQ(error_when_failed(t.b), kCancelled);
  ASSERT_EQ(ask_once(t.a, t.b).error, std::nullopt) << "an ended pairing keeps nobody waiting";
  t.a.handle().send_command(cmd::PairCancel{});
  ASSERT_EQ(error_when_failed(t.b), kCancelled);
  clock->advance(999ms);
  EXPECT_EQ(ask_once(c, t.b).error, kBusy);
  clock->advance(1ms);
  EXPECT_EQ(ask_once(c, t.b).error, std::nullopt);
}

// Anyone may ask once a second; the window and a notification come up at most once in ten
// seconds, however often that is.
TEST(PairingBusy, RequestsRaiseTheWindowAtMostOnceInTenSeconds) {
  Two t;
  auto clock = std::make_shared<test::ManualClock>();
  t.b.clock = clock;
  t.start();
  std::string last_code;
  for (auto wait : {0s, 2s, 7s, 1s}) {  // asked at 0, 2, 9 and 10 s
    clock->advance(wait);
    auto asked = ask_once(t.a, t.b);
    ASSERT_EQ(asked.error, std::nullopt);
    last_code = asked.code;
    t.a.handle().send_command(cmd::PairCancel{});
    ASSERT_EQ(error_when_failed(t.b), kCancelled);
  }
  ASSERT_TRUE(t.b.wait_for_event([&](const UiEvent& e) {
    auto* n = std::get_if<ui::Notify>(&e);
    return n && n->body == "Enter " + last_code + " on Alpha.";
  })) << "the request ten seconds after the first announced was not";
  const auto events = t.b.ui_events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const UiEvent& e) { return std::holds_alternative<ui::Notify>(e); }),
            2);
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const UiEvent& e) { return std::holds_alternative<ui::ShowWindow>(e); }),
            2);
}

TEST(PairingMends, OwnAddressFailsAtOnceWithAClearText) {
  EngineFixture a;
  ASSERT_TRUE(a.start());
  a.handle().send_command(cmd::ConnectAddress{address_of(a)});
  EXPECT_EQ(error_when_failed(a), "That address is this computer's own.");
}

// B still trusts A, A no longer trusts B: B greets A instead of answering the request, and A
// drops that session. A's pairing must end rather than wait on a session that is gone.
TEST(PairingMends, PairingEndsWhenItsSessionIsDropped) {
  Two t;
  t.b.trust(t.a.make_identity(), "Alpha", std::nullopt);
  t.start();
  t.a.handle().send_command(cmd::ConnectAddress{address_of(t.b)});
  EXPECT_EQ(error_when_failed(t.a), "The other computer closed the connection.");
}

// Moves the engine's clock on in tick-sized steps (at most `steps` of them) until its state
// satisfies the predicate.
std::optional<AppState> advance_until(test::ManualClock& clock, EngineFixture& f,
                                      const std::function<bool(const AppState&)>& pred, int steps) {
  for (int step = 0; step < steps; ++step) {
    auto s = f.run(f.handle().request_state());
    if (s && pred(*s)) return *s;
    clock.advance(50ms);
  }
  return std::nullopt;
}

// An address that takes the connection but never answers the handshake: the pairing must not
// wait for ever.
TEST(PairingMends, PairingWithoutASessionFailsAfterItsConnectDeadline) {
  EngineFixture a;
  auto clock = std::make_shared<test::ManualClock>();
  a.clock = clock;
  ASSERT_TRUE(a.start());
  asio::io_context io;
  asio::ip::tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), 0});
  a.handle().send_command(cmd::ConnectAddress{"127.0.0.1:" + std::to_string(silent.local_endpoint().port())});
  ASSERT_TRUE(a.poll_state(at_stage(PairingStage::connecting)));
  clock->advance(18s);
  // 1.5 s more, with at least one of the tick's once-a-second passes.
  EXPECT_FALSE(advance_until(*clock, a, at_stage(PairingStage::failed), 30)) << "failed before 20 s";
  auto failed = advance_until(*clock, a, at_stage(PairingStage::failed), 100);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->pairing->error,
            "Couldn't reach that computer. Make sure Quolla is open on it and both are on the same network.");
}

// Two connections for one pairing: the first binds it, the second cannot take it over (which
// would make the responder answer busy and end the pairing).
TEST(PairingMends, SecondConnectionLeavesTheBoundPairingAlone) {
  Two t;
  t.start();
  t.a.handle().send_command(cmd::ConnectAddress{address_of(t.b)});
  t.a.handle().send_command(cmd::ConnectAddress{address_of(t.b)});
  auto code = shown_code(t.b);
  ASSERT_TRUE(t.a.poll_state(at_stage(PairingStage::enter_code)));
  std::this_thread::sleep_for(100ms);  // room for the second connection to arrive
  t.a.handle().send_command(cmd::PairSubmit{code});
  EXPECT_TRUE(t.a.poll_state(at_stage(PairingStage::success)));
  EXPECT_TRUE(t.b.poll_state(at_stage(PairingStage::success)));
}

// The user picks one nearby computer and at once another: the first one's connection, arriving
// late, must not take over the pairing meant for the second.
TEST(PairingMends, LateConnectionForAnotherComputerIsTurnedAway) {
  Two t;
  EngineFixture c;
  c.settings.general.device_name = "Gamma";
  for (auto* f : {&t.b, &c})
    t.a.settings.network.manual_peers.push_back("127.0.0.1:" + std::to_string(f->settings.network.port));
  // A last, so that its first announcements find the others listening.
  ASSERT_TRUE(t.b.start());
  ASSERT_TRUE(c.start());
  ASSERT_TRUE(t.a.start());
  auto ids = [](EngineFixture& f) { return f.run(f.handle().request_state())->me.id; };
  const std::string b_id = ids(t.b), c_id = ids(c);
  ASSERT_TRUE(t.a.poll_state([](const AppState& s) {
    return s.peers.size() == 2 && s.peers[0].status == PeerStatus::nearby && s.peers[1].status == PeerStatus::nearby;
  }));

  t.a.handle().send_command(cmd::PairStart{b_id});
  t.a.handle().send_command(cmd::PairStart{c_id});
  auto code = shown_code(c);
  auto a = t.a.poll_state(at_stage(PairingStage::enter_code));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->pairing->peer_id, c_id);
  EXPECT_EQ(a->pairing->peer_name, "Gamma");
  std::this_thread::sleep_for(100ms);  // room for B's connection to arrive
  EXPECT_FALSE(t.b.run(t.b.handle().request_state())->pairing) << "B was asked to pair";
  t.a.handle().send_command(cmd::PairSubmit{code});
  EXPECT_TRUE(c.poll_state(at_stage(PairingStage::success)));
}

}  // namespace
}  // namespace quolla::engine
