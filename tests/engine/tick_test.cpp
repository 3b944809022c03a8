// The tick's time limits, driven tick by tick on a manual clock. The per-second duties run on
// ticks 20, 40, ...; tick n runs at (n - 1) * 50 ms after start.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "engine/raw_peer.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/log.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/log_capture.hpp"
#include "support/ticks.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::find_peer;
using test::Ticks;

struct Manual {
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  EngineFixture engine;
  std::optional<Ticks> ticks;

  explicit Manual(bool discovery = false) {
    engine.clock = clock;
    engine.allow_discovery = discovery;
  }
  void start() {
    ASSERT_TRUE(engine.start());
    ticks.emplace(clock);
  }
  AppState state() { return *engine.run(engine.handle().request_state()); }
};

// With nothing to do the engine sleeps until its per-second duties rather than from slot to
// slot; a copy wakes it in the first slot after the 150 ms debounce for the read, and it sleeps
// again.
TEST(Tick, SleepsUntilADutyIsDue) {
  Manual a;
  a.start();
  const auto start = a.clock->now();
  const auto reads = a.engine.clipboard->reads();
  ASSERT_TRUE(a.ticks->run_to(3));  // 100 ms: the first snapshot
  EXPECT_EQ(a.clock->next_deadline(), start + 950ms);

  a.engine.clipboard->copy({.text = "copied"});
  EXPECT_TRUE(test::eventually([&] { return a.clock->next_deadline() == start + 250ms; }));
  ASSERT_TRUE(a.ticks->run_to(5));
  EXPECT_EQ(a.engine.clipboard->reads(), reads);
  ASSERT_TRUE(a.ticks->run_to(6));
  EXPECT_TRUE(test::eventually([&] { return a.engine.clipboard->reads() == reads + 1; }));
  EXPECT_TRUE(test::eventually([&] { return a.clock->next_deadline() == start + 950ms; }));
}

struct ExpiryCase {
  std::uint64_t heard_at_tick;
  bool listed_at_tick_260;
};

class NearbyExpiry : public testing::TestWithParam<ExpiryCase> {};

// Heard at tick 20 (0.95 s), the device is 12.0 s old at tick 260 and goes; heard one tick
// later, it is 11.95 s old there and stays until the next per-second step.
TEST_P(NearbyExpiry, GoesOnceTwelveWholeSecondsHavePassed) {
  Manual a(true);
  a.start();
  ASSERT_TRUE(a.ticks->run_to(GetParam().heard_at_tick));

  std::string b_id;
  {
    EngineFixture b;  // announces to a's discovery port, which is a's network port
    b.settings.network.manual_peers = {"127.0.0.1:" + std::to_string(a.engine.settings.network.port)};
    b_id = device_id(b.make_identity());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(a.engine.poll_state([&](const AppState& s) { return find_peer(s, b_id); }));
  }  // b is gone: no beacon refreshes the entry any more

  ASSERT_TRUE(a.ticks->run_to(240));
  EXPECT_TRUE(find_peer(a.state(), b_id));
  ASSERT_TRUE(a.ticks->run_to(260));
  EXPECT_EQ(find_peer(a.state(), b_id) != nullptr, GetParam().listed_at_tick_260);
  ASSERT_TRUE(a.ticks->run_to(280));
  EXPECT_FALSE(find_peer(a.state(), b_id));
  EXPECT_TRUE(a.engine.wait_for_state([&](const AppState& s) { return !find_peer(s, b_id); }))
      << "the removal was not published";
}

INSTANTIATE_TEST_SUITE_P(Tick, NearbyExpiry, testing::Values(ExpiryCase{20, false}, ExpiryCase{21, true}));

// Connected at 0.95 s: 15.0 s old at tick 320 is not more than 15 s; at tick 340 it is.
TEST(Tick, UntrustedSessionClosesAfterFifteenSeconds) {
  test::LogCapture log;
  Manual a;
  a.start();
  ASSERT_TRUE(a.ticks->run_to(20));
  test::RawPeer stranger;
  ASSERT_TRUE(stranger.connect(a.engine.handle().port()));
  // The engine registers the session when it handles the connection; the clock stands still
  // until then, so a short real pause only makes sure that happened before the next tick.
  std::this_thread::sleep_for(300ms);

  const std::string closed = "connection to " + stranger.id() + " closed: pairing timed out";
  ASSERT_TRUE(a.ticks->run_to(320));
  EXPECT_FALSE(stranger.closed(100ms));
  EXPECT_FALSE(log.contains(closed));
  ASSERT_TRUE(a.ticks->run_to(340));
  EXPECT_TRUE(stranger.closed());
  EXPECT_TRUE(log.contains(closed));
}

// Accepts connections and closes them at once, counting them.
class CountingListener {
 public:
  CountingListener() : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this] {
      for (;;) {
        asio::error_code ec;
        auto s = acceptor_.accept(ec);
        if (ec || stopping_) return;
        ++accepted_;
      }
    });
  }
  ~CountingListener() {
    stopping_ = true;
    asio::ip::tcp::socket waker(io_);
    asio::error_code ignored;
    waker.connect(acceptor_.local_endpoint(), ignored);  // wakes the blocked accept
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // The count once it reached `at_least`, or the count after the time limit.
  int count(int at_least, std::chrono::milliseconds limit) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (accepted_ < at_least && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    return accepted_;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Attempts at the start, then whenever the last is more than 4 s old at a per-second step:
// 4.95 s, 9.95 s. A stored address that is not an IP address and a port is never tried.
TEST(Tick, ReconnectsAboutEveryFiveSeconds) {
  CountingListener listener;
  Manual a;
  auto reachable = generate_keypair();
  auto unparsable = generate_keypair();
  ASSERT_TRUE(reachable && unparsable);
  const std::string port = std::to_string(listener.port());
  a.engine.trust(reachable->public_key, "Reachable", "127.0.0.1:" + port);
  a.engine.trust(unparsable->public_key, "Named", "localhost:" + port);
  a.start();
  const std::string named = device_id(unparsable->public_key);

  struct Step {
    std::uint64_t tick;
    int attempts;
  };
  for (auto [tick, attempts] : {Step{1, 1}, Step{20, 1}, Step{99, 1}, Step{100, 2}, Step{199, 2}, Step{200, 3}}) {
    ASSERT_TRUE(a.ticks->run_to(tick));
    // Waits for the attempt expected, and a moment for one that is not.
    EXPECT_EQ(listener.count(attempts + 1, 300ms), attempts) << "at tick " << tick;
    EXPECT_EQ(find_peer(a.state(), named)->status, PeerStatus::offline);
  }
}

struct StatsCase {
  bool show_stats;
  std::size_t snapshots_by_tick_60;
};

class StatsPublish : public testing::TestWithParam<StatsCase> {};

// The first snapshot goes out at tick 3 (100 ms); the statistics refresh on ticks 20, 40, 60
// adds one each only when they are shown.
TEST_P(StatsPublish, FollowsTheShowStatsSetting) {
  Manual a;
  a.engine.settings.advanced.show_stats = GetParam().show_stats;
  a.start();
  ASSERT_TRUE(a.ticks->run_to(60));
  ASSERT_TRUE(a.engine.wait_for_state([](const AppState&) { return true; }));
  const auto expected = GetParam().snapshots_by_tick_60;
  if (expected > 1) {
    EXPECT_TRUE(a.engine.wait_for_state([](const AppState& s) { return s.stats.uptime_secs == 2; }));
  } else {
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_EQ(a.engine.state_count(), expected);
  EXPECT_EQ(a.state().stats.uptime_secs, 2u);  // refreshed either way
}

INSTANTIATE_TEST_SUITE_P(Tick, StatsPublish, testing::Values(StatsCase{false, 1}, StatsCase{true, 4}));

}  // namespace
}  // namespace quolla::engine
