// What an engine does with the messages of a peer, played by the test over a real session.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/raw_peer.hpp"
#include "quolla-core/async/clock.hpp"
#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/layout.hpp"
#include "quolla-core/config/trust_store.hpp"
#include "quolla-core/engine/peer_saves.hpp"
#include "support/engine_fixture.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/ticks.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using protocol::WireMsg;
using test::EngineFixture;
using test::find_peer;
using test::RawPeer;

// An engine that trusts the raw peer (unless told otherwise), and the peer dialed in.
struct Greeted {
  EngineFixture engine;
  RawPeer peer;

  explicit Greeted(bool trusted = true) {
    engine.allow_discovery = false;
    engine.settings.general.device_name = "Alpha";
    if (trusted) engine.trust(peer.public_key(), "Gamma", std::nullopt);
  }
  void start() { ASSERT_TRUE(engine.start()); }
  void dial() { ASSERT_TRUE(peer.connect(engine.handle().port())); }
  void sync() { (void)engine.run(engine.handle().request_paths()); }
  AppState state() { return *engine.run(engine.handle().request_state()); }
  // Waits until the engine handled everything the peer sent before: a Ping is answered in order.
  void round_trip(std::uint64_t marker) {
    peer.send(protocol::Ping{marker});
    auto pong = peer.next([&](const WireMsg& m) {
      auto* p = std::get_if<protocol::Pong>(&m);
      return p && p->time_ms == marker;
    });
    ASSERT_TRUE(pong) << "no answer to Ping " << marker;
  }
  std::optional<AppState> peer_matches(std::function<bool(const PeerView&)> pred) {
    return engine.poll_state([&](const AppState& s) {
      auto* p = find_peer(s, peer.id());
      return p && pred(*p);
    });
  }
};

bool is_toast(const UiEvent& e) { return std::holds_alternative<ui::Toast>(e); }

struct RefusedHello {
  const char* what;
  bool trusted;
  bool disabled;
  void (*change)(protocol::Hello&);
  const char* toast_title;  // none: the session closes without a word
  const char* toast_body;
};

class HelloRefused : public testing::TestWithParam<RefusedHello> {};

TEST_P(HelloRefused, ClosesTheSession) {
  const auto& c = GetParam();
  Greeted g(c.trusted);
  g.start();
  if (c.disabled) {
    g.engine.handle().send_command(cmd::SetPeerEnabled{g.peer.id(), false});
    g.sync();
  }
  g.dial();
  auto hello = test::hello_from(g.peer, "Gamma");
  c.change(hello);
  g.peer.send(std::move(hello));
  EXPECT_TRUE(g.peer.closed());
  auto toast = g.engine.wait_for_event(is_toast, c.toast_title ? 5s : 300ms);
  if (c.toast_title) {
    ASSERT_TRUE(toast);
    const auto& t = std::get<ui::Toast>(*toast);
    EXPECT_EQ(t.kind, "warn");
    EXPECT_EQ(t.title, c.toast_title);
    EXPECT_EQ(t.body, c.toast_body);
  } else {
    EXPECT_FALSE(toast);
  }
  const auto state = g.state();
  auto* p = find_peer(state, g.peer.id());
  EXPECT_TRUE(!p || p->status != PeerStatus::connected);
}

INSTANTIATE_TEST_SUITE_P(
    SessionMessages, HelloRefused,
    testing::Values(RefusedHello{"newer protocol", true, false,
                                 [](protocol::Hello& h) {
                                   h.protocol = 2;
                                   h.version = "9.9.9";
                                 },
                                 "Update Quolla on Gamma", "Gamma runs Quolla 9.9.9, which can't talk to this version."},
                    RefusedHello{"disabled peer", true, true, [](protocol::Hello&) {}, nullptr, nullptr},
                    RefusedHello{"id of another key", true, false,
                                 [](protocol::Hello& h) { h.id = "0123456789abcdef"; }, nullptr, nullptr},
                    RefusedHello{"unpaired computer", false, false, [](protocol::Hello&) {}, nullptr, nullptr}),
    [](const auto& info) {
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(SessionMessages, NothingBeforeTheHelloIsTaken) {
  Greeted g;
  g.start();
  g.dial();
  auto theirs = g.peer.next_of<protocol::Hello>();  // a trusted computer is greeted at once
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->id, g.state().me.id);
  EXPECT_EQ(theirs->name, "Alpha");
  EXPECT_EQ(theirs->protocol, 1u);
  EXPECT_EQ(theirs->port, g.engine.handle().port());

  const Layout newer{50, g.peer.id(), {}};
  g.peer.send(protocol::LayoutUpdate{newer});
  g.peer.send(protocol::Ping{111});
  g.peer.send(test::hello_from(g.peer, "Gamma"));
  g.round_trip(222);  // the first Pong answers this one: Ping 111 was dropped
  EXPECT_LT(g.state().layout.rev, 50u);
  ASSERT_TRUE(g.peer_matches([](const PeerView& p) { return p.status == PeerStatus::connected; }));

  g.peer.send(protocol::LayoutUpdate{newer});
  EXPECT_TRUE(g.engine.poll_state([](const AppState& s) { return s.layout.rev >= 50; }));
}

TEST(SessionMessages, PongGivesTheRoundTripWithinItsBounds) {
  Greeted g;
  g.start();
  g.dial();
  g.peer.send(test::hello_from(g.peer, "Gamma"));
  struct Case {
    std::int64_t sent_ago_ms;
    std::uint32_t low, high;
  };
  for (const Case& c : {Case{12000, 9999, 9999}, Case{-60000, 0, 0}, Case{250, 250, 9998}}) {
    g.peer.send(protocol::Pong{static_cast<std::uint64_t>(static_cast<std::int64_t>(config::now_ms()) - c.sent_ago_ms)});
    EXPECT_TRUE(g.peer_matches([&](const PeerView& p) { return p.rtt_ms && *p.rtt_ms >= c.low && *p.rtt_ms <= c.high; }))
        << "sent " << c.sent_ago_ms << " ms ago";
  }
}

// A Pong to the engine's own Ping is timed on the engine's clock from when that Ping left, not
// by the whole milliseconds of wall clock it carries.
TEST(SessionMessages, PongToOwnPingIsTimedFromWhenItLeft) {
  Greeted g;
  auto clock = std::make_shared<test::ManualClock>();
  g.engine.clock = clock;
  g.start();
  test::Ticks ticks(clock);
  g.dial();
  g.peer.send(test::hello_from(g.peer, "Gamma"));
  g.round_trip(1);
  ASSERT_TRUE(ticks.run_to(20));
  auto ping = g.peer.next_of<protocol::Ping>();
  ASSERT_TRUE(ping);
  ASSERT_TRUE(ticks.run(7));
  g.peer.send(protocol::Pong{ping->time_ms});
  EXPECT_TRUE(g.peer_matches([](const PeerView& p) { return p.rtt_ms == 350u; }));
}

TEST(SessionMessages, RenameKeepsTheFirstSixtyFourCharacters) {
  Greeted g;
  g.start();
  g.dial();
  g.peer.send(test::hello_from(g.peer, "Gamma"));
  std::string long_name;
  for (int i = 0; i < 70; ++i) long_name += "\u00e9";  // two bytes each
  g.peer.send(protocol::Rename{long_name});
  const std::string cut = long_name.substr(0, 128);
  EXPECT_TRUE(g.peer_matches([&](const PeerView& p) { return p.name == cut; }));
  // Saved by the paced saves while the engine runs (the Hello was saved just before), not only as
  // it stops; a loaded machine may take some seconds past the interval.
  auto stored = [&] { return load_trust_store(config::peers_path(g.engine.data_dir())).peers.at(g.peer.id()).name; };
  for (auto until = std::chrono::steady_clock::now() + kPeerSaveInterval + 10s;
       stored() != cut && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(stored(), cut);
}

// What a peer calls itself, its version and its screens reach the page, the toasts and peers.json
// as one line: a line break or an escape sequence of its choosing goes nowhere.
TEST(SessionMessages, APeersTextsAreKeptAsOneLine) {
  const std::string evil = "Evil\n<a fake log line>\x1b[31mRED\x1b[0m\x07\rEnd";
  const std::string clean = "Evil <a fake log line>[31mRED[0m End";
  Greeted g;
  g.start();
  g.dial();
  auto hello = test::hello_from(g.peer, evil);
  hello.version = "1.0\x1b]0;title\x07";
  hello.screens = {Screen{"s\n1", evil, 0, 0, 1920, 1080, 1.0, true}};
  g.peer.send(std::move(hello));
  auto toast = g.engine.wait_for_event(is_toast);
  ASSERT_TRUE(toast);
  EXPECT_EQ(std::get<ui::Toast>(*toast).title, clean + " is connected");
  auto shown = g.peer_matches([](const PeerView& p) { return p.status == PeerStatus::connected; });
  ASSERT_TRUE(shown);
  const auto* p = find_peer(*shown, g.peer.id());
  EXPECT_EQ(p->name, clean);
  EXPECT_EQ(p->version, "1.0]0;title");
  ASSERT_EQ(p->screens.size(), 1u);
  EXPECT_EQ(p->screens[0].id, "s 1");
  EXPECT_EQ(p->screens[0].name, clean);
  // The document's own text: reading it back would clean it again.
  const auto stored = [&] { return test::read_text(config::peers_path(g.engine.data_dir())); };
  const auto kept = "\"name\": \"" + clean + "\"";
  for (auto until = std::chrono::steady_clock::now() + kPeerSaveInterval + 2s;
       stored().find(kept) == std::string::npos && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_NE(stored().find(kept), std::string::npos) << stored();
  EXPECT_EQ(stored().find("\\u00"), std::string::npos) << stored();

  g.peer.send(protocol::Rename{"Re\x1b[1mnamed\r\n"});
  EXPECT_TRUE(g.peer_matches([](const PeerView& p) { return p.name == "Re[1mnamed  "; }));
}

// Numbers that are not finite never reach the geometry or the stored documents.
TEST(SessionMessages, ScreensAndPositionsThatAreNotFiniteAreRefused) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const Screen good{"1", "Main", 0, 0, 1920, 1080, 1.0, true};
  Greeted g;
  g.start();
  g.dial();
  auto hello = test::hello_from(g.peer, "Gamma");
  hello.screens = {good, Screen{"2", "Bad", nan, 0, 800, 600, 1.0, false},
                   Screen{"3", "Wide", 1920, 0, inf, 600, 1.0, false}, Screen{"4", "Odd", 0, 0, 800, 600, nan, false}};
  g.peer.send(std::move(hello));
  ASSERT_TRUE(g.peer_matches([&](const PeerView& p) { return p.screens == std::vector<Screen>{good}; }));
  EXPECT_EQ(load_trust_store(config::peers_path(g.engine.data_dir())).peers.at(g.peer.id()).screens,
            std::vector<Screen>{good});

  const Screen other{"5", "Side", -1280, 0, 1280, 1024, 1.25, false};
  g.peer.send(protocol::Screens{{Screen{"6", "Bad", 0, inf, 800, 600, 1.0, false}, other}});
  EXPECT_TRUE(g.peer_matches([&](const PeerView& p) { return p.screens == std::vector<Screen>{other}; }));

  g.peer.send(protocol::LayoutUpdate{Layout{100, g.peer.id(), {{g.peer.id(), Pos{nan, 0}}}}});
  g.round_trip(7);
  auto state = g.state();
  EXPECT_LT(state.layout.rev, 100u);
  for (const auto& [id, pos] : state.layout.positions) EXPECT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y));
}

// An arrangement that leaves this computer out is completed here, and goes back to everyone, the
// sender too; a stream of them is saved and relayed at the pace of every peer's saves, the newest
// last.
TEST(SessionMessages, ArrangementsThatLeaveComputersOutArePaced) {
  Greeted g;
  auto clock = std::make_shared<test::ManualClock>();
  g.engine.clock = clock;
  g.start();
  test::Ticks ticks(clock);
  g.dial();
  // The arrangements the engine sends before it answers a Ping sent now.
  auto relays = [&](std::uint64_t marker) {
    std::vector<Layout> sent;
    g.peer.send(protocol::Ping{marker});
    while (auto m = g.peer.next([&](const WireMsg& w) {
      auto* pong = std::get_if<protocol::Pong>(&w);
      return std::holds_alternative<protocol::LayoutUpdate>(w) || (pong && pong->time_ms == marker);
    })) {
      auto* update = std::get_if<protocol::LayoutUpdate>(&*m);
      if (!update) break;
      sent.push_back(std::move(update->layout));
    }
    return sent;
  };
  g.peer.send(test::hello_from(g.peer, "Gamma"));
  (void)relays(1);  // the answer to the Hello
  const std::string own = g.state().me.id;
  auto stored_rev = [&] { return load_layout(config::layout_path(g.engine.data_dir())).rev; };

  // Each newer than the arrangement completed from the one before, whichever id is greater.
  for (std::uint64_t rev = 100; rev < 180; rev += 2)
    g.peer.send(protocol::LayoutUpdate{Layout{rev, g.peer.id(), {{g.peer.id(), Pos{0, 0}}}}});
  auto relayed = relays(2);
  EXPECT_EQ(g.state().layout.rev, 179u) << "each was taken and completed";
  EXPECT_EQ(stored_rev(), 101u) << "saved at once the first time only";
  ASSERT_EQ(relayed.size(), 1u) << "relayed at once the first time only";
  EXPECT_EQ(relayed[0].rev, 101u);
  EXPECT_TRUE(relayed[0].positions.contains(own));

  ASSERT_TRUE(ticks.run_to(22));  // a second on
  EXPECT_EQ(stored_rev(), 179u);
  relayed = relays(3);
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].rev, 179u);
  EXPECT_EQ(relayed[0].author, own);
}

struct DuplicateCase {
  bool peer_id_smaller;  // the smaller id names the computer whose dialed session stays
  bool engine_dialed_greets_first;
};

class DuplicateSessions : public testing::TestWithParam<DuplicateCase> {};

// The engine dials the peer and the peer dials the engine; the peer greets on both, in either
// order. The session dialed by the computer with the smaller id stays, whichever came first.
TEST_P(DuplicateSessions, TheSmallerIdsDialStays) {
  const auto c = GetParam();
  auto clock = std::make_shared<test::ManualClock>();
  EngineFixture e;
  e.clock = clock;
  e.allow_discovery = false;
  const std::string engine_id = device_id(e.make_identity());
  std::unique_ptr<RawPeer> dialed;  // the peer's end of the session the engine dialed
  do dialed = std::make_unique<RawPeer>();
  while ((dialed->id() < engine_id) != c.peer_id_smaller);
  RawPeer dialing(dialed->identity());  // the same computer dialing the engine
  e.trust(dialed->public_key(), "Gamma", "127.0.0.1:" + std::to_string(dialed->listen()));
  ASSERT_TRUE(e.start());
  test::Ticks ticks(clock);
  ASSERT_TRUE(ticks.run_to(20));  // the engine dialed as it started
  ASSERT_TRUE(dialed->accepted());
  ASSERT_TRUE(dialing.connect(e.handle().port()));
  ASSERT_TRUE(dialed->next_of<protocol::Hello>());
  ASSERT_TRUE(dialing.next_of<protocol::Hello>());

  RawPeer* first = c.engine_dialed_greets_first ? dialed.get() : &dialing;
  RawPeer* second = c.engine_dialed_greets_first ? &dialing : dialed.get();
  first->send(test::hello_from(*first, "Gamma"));
  first->send(protocol::Ping{1});
  ASSERT_TRUE(first->next_of<protocol::Pong>()) << "the first greeting was not taken";
  second->send(test::hello_from(*second, "Gamma"));

  RawPeer* stays = c.peer_id_smaller ? &dialing : dialed.get();
  RawPeer* goes = c.peer_id_smaller ? dialed.get() : &dialing;
  EXPECT_TRUE(goes->closed());
  stays->send(protocol::Ping{2});
  EXPECT_TRUE(stays->next_of<protocol::Pong>());
  EXPECT_FALSE(stays->closed(50ms));
}

INSTANTIATE_TEST_SUITE_P(SessionMessages, DuplicateSessions,
                         testing::Values(DuplicateCase{true, true}, DuplicateCase{true, false},
                                         DuplicateCase{false, true}, DuplicateCase{false, false}));

}  // namespace
}  // namespace quolla::engine
