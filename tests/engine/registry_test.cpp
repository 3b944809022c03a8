// Two engines on loopback: one session between them, unpairing, going away and coming back,
// finding each other through beacons, and finding out that a stored address leads back home; what
// the page is told of a paired computer without a session: how long it shows as connecting, and
// when it was last seen.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/identity.hpp"
#include "quolla-core/config/trust_store.hpp"
#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/net/beacon.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/ticks.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::find_peer;
using test::Ticks;

std::string id_of(EngineFixture& f) { return device_id(f.make_identity()); }

auto status_of(const std::string& id, PeerStatus status) {
  return [=](const AppState& s) {
    auto* p = find_peer(s, id);
    return p && p->status == status;
  };
}

// Established TCP connections on this machine whose accepting end listens on one of the ports:
// each connection between the engines counts once, whoever dialed.
int connections_accepted_on(std::initializer_list<std::uint16_t> ports) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  int n = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto port = static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
    if (state == "01" && std::find(ports.begin(), ports.end(), port) != ports.end()) ++n;
  }
  return n;
}

void name(EngineFixture& f, const std::string& n) { f.settings.general.device_name = n; }

// The beacon of the computer "Beta" with this key, listening on `port`, sent from loopback to the
// discovery port `to`.
void send_beacon(std::uint16_t to, const crypto::PublicKey& key, std::uint16_t port) {
  net::Beacon beacon;
  beacon.id = device_id(key);
  beacon.name = "Beta";
  beacon.port = port;
  beacon.key = crypto::base64_encode(key);
  beacon.reply = true;  // answers are never answered
  asio::io_context io;
  asio::ip::udp::socket from(io, {asio::ip::address_v4::loopback(), 0});
  from.send_to(asio::buffer(net::write_beacon(beacon)), {asio::ip::address_v4::loopback(), to});
}

// The last-seen time of the computer with this id, when it is listed with one.
std::optional<std::uint64_t> last_seen(const AppState& s, const std::string& id) {
  auto* p = find_peer(s, id);
  return p ? p->last_seen : std::nullopt;
}

// Each engine dials the other as it starts and again on its reconnect tick, so both may dial at
// the same time; of the sessions one stays on both sides.
TEST(Registry, DialingEachOtherAtOnceLeavesOneSession) {
  auto clock = std::make_shared<test::ManualClock>();
  EngineFixture a, b;
  for (auto* f : {&a, &b}) {
    f->clock = clock;
    f->allow_discovery = false;
  }
  test::pre_pair(a, b);
  const auto ida = id_of(a), idb = id_of(b);
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  Ticks ticks(clock, 2);
  ASSERT_TRUE(ticks.run_to(20));

  // A dial that the load of the machine delays can still add a session for a moment; what
  // counts is that both settle on one and keep it.
  const auto ports = {a.handle().port(), b.handle().port()};
  int settled_rounds = 0;
  for (int round = 0; round < 40 && settled_rounds < 6; ++round) {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(ticks.run(20));  // a second of pings
    const bool both = status_of(idb, PeerStatus::connected)(*a.run(a.handle().request_state())) &&
                      status_of(ida, PeerStatus::connected)(*b.run(b.handle().request_state()));
    settled_rounds = both && connections_accepted_on(ports) == 1 ? settled_rounds + 1 : 0;
  }
  EXPECT_EQ(settled_rounds, 6) << "never kept one session for six seconds";
}

TEST(Registry, UnpairRemovesThePairingOnBothSides) {
  EngineFixture a, b;
  name(a, "Alpha");
  name(b, "Beta");
  b.platform->set_screens({Screen{"1", "Main", 0, 0, 1920, 1080, 1.0, true}});
  test::pre_pair(a, b);
  const auto ida = id_of(a), idb = id_of(b);
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  ASSERT_TRUE(a.poll_state(
      [&](const AppState& s) { return status_of(idb, PeerStatus::connected)(s) && s.layout.positions.contains(idb); }));
  ASSERT_TRUE(b.poll_state(status_of(ida, PeerStatus::connected)));

  a.handle().send_command(cmd::Unpair{idb});

  auto toast = b.wait_for_event([](const UiEvent& e) {
    auto* t = std::get_if<ui::Toast>(&e);
    return t && t->title.ends_with("removed this computer");
  });
  ASSERT_TRUE(toast);
  const auto& t = std::get<ui::Toast>(*toast);
  EXPECT_EQ(t.kind, "info");
  EXPECT_EQ(t.title, "Alpha removed this computer");
  EXPECT_EQ(t.body, "Pair again to share with it.");
  auto sa = a.poll_state([&](const AppState& s) { return !find_peer(s, idb); });
  ASSERT_TRUE(sa);
  EXPECT_FALSE(sa->layout.positions.contains(idb));
  EXPECT_TRUE(b.poll_state([&](const AppState& s) { return !find_peer(s, ida); }));
  EXPECT_TRUE(load_trust_store(config::peers_path(a.data_dir())).peers.empty());
  EXPECT_TRUE(load_trust_store(config::peers_path(b.data_dir())).peers.empty());
}

// b goes away and comes back without knowing where a is; a finds it again on the tick's
// schedule: its attempts run at 0.95 s and next once more than 4 s have passed, at 5.95 s.
TEST(Registry, StoppedPeerShowsOfflineAndIsReconnectedByTheTick) {
  auto clock = std::make_shared<test::ManualClock>();
  EngineFixture a;
  a.clock = clock;
  a.allow_discovery = false;
  auto b = std::make_unique<EngineFixture>();
  b->allow_discovery = false;
  test::pre_pair(a, *b);
  const auto ida = id_of(a), idb = id_of(*b);
  ASSERT_TRUE(a.start());
  Ticks ticks(clock);
  ASSERT_TRUE(b->start());  // b dials a as it starts
  ASSERT_TRUE(a.poll_state(status_of(idb, PeerStatus::connected)));

  EngineFixture again;  // the same computer: b's data directory and port
  again.allow_discovery = false;
  again.write_settings = false;
  b->shutdown();
  std::filesystem::copy(b->data_dir(), again.data_dir(), std::filesystem::copy_options::recursive);
  b.reset();
  ASSERT_TRUE(a.poll_state(status_of(idb, PeerStatus::offline)));
  auto trust = load_trust_store(config::peers_path(again.data_dir()));
  trust.peers.at(ida).last_address.reset();
  ASSERT_TRUE(save_trust_store(trust, config::peers_path(again.data_dir())));

  ASSERT_TRUE(ticks.run_to(20));  // nobody answers
  ASSERT_TRUE(again.start());
  ASSERT_TRUE(ticks.run_to(100));
  EXPECT_FALSE(a.poll_state(status_of(idb, PeerStatus::connected), 300ms)) << "retried too early";
  ASSERT_TRUE(ticks.run_to(120));
  EXPECT_TRUE(a.poll_state(status_of(idb, PeerStatus::connected)));
  EXPECT_TRUE(again.poll_state(status_of(ida, PeerStatus::connected)));
}

TEST(Registry, UnpairedEngineAnnouncingToATypedAddressShowsAsNearby) {
  EngineFixture a, b;
  name(a, "Alpha");
  name(b, "Beta");
  b.settings.network.manual_peers = {"127.0.0.1:" + std::to_string(a.settings.network.port)};
  const auto ida = id_of(a), idb = id_of(b);
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  auto sa = a.wait_for_state(status_of(idb, PeerStatus::nearby));
  ASSERT_TRUE(sa);
  const auto* seen = find_peer(*sa, idb);
  EXPECT_EQ(seen->name, "Beta");
  EXPECT_FALSE(seen->paired);
  EXPECT_EQ(seen->address, "127.0.0.1:" + std::to_string(b.handle().port()));
  EXPECT_EQ(seen->fingerprint, fingerprint(b.make_identity()));
  EXPECT_EQ(seen->os, kThisOs);
  // a answers the announcement, so b hears of a too.
  EXPECT_TRUE(b.wait_for_state(status_of(ida, PeerStatus::nearby)));
}

// The name a beacon carries is shown as one line: a line break or an escape sequence in it goes
// nowhere.
TEST(Registry, ANameHeardInABeaconIsShownAsOneLine) {
  EngineFixture a;
  ASSERT_TRUE(a.start());
  const std::vector<std::uint8_t> key(32, 3);
  net::Beacon beacon;
  beacon.id = device_id(key);
  beacon.name = "Evil\n<a fake log line>\x1b[31mRED\x1b[0m\x07\rEnd";
  beacon.port = 9;
  beacon.key = crypto::base64_encode(key);
  beacon.reply = true;  // answers are never answered
  asio::io_context io;
  asio::ip::udp::socket from(io, {asio::ip::address_v4::loopback(), 0});
  from.send_to(asio::buffer(net::write_beacon(beacon)), {asio::ip::address_v4::loopback(), a.settings.network.port});
  EXPECT_TRUE(a.poll_state([&](const AppState& s) {
    auto* p = find_peer(s, beacon.id);
    return p && p->name == "Evil <a fake log line>[31mRED[0m End";
  }));
}

// How the right port reaches the first engine: its beacon, or the address typed.
enum class News { beacon, typed };

// A port on loopback that passes every connection on to another port, counting them and those
// the other end has closed: it stands for the port another program held before, which an engine
// of this computer now holds.
class CountingRelay {
 public:
  explicit CountingRelay(std::uint16_t to) : to_(to) {
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~CountingRelay() {
    io_.stop();
    thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(listener_.local_endpoint().port()); }
  int connections() const { return accepted_; }
  int closed_by_the_other_end() const { return closed_; }

 private:
  using Socket = std::shared_ptr<asio::ip::tcp::socket>;

  asio::awaitable<void> accept_loop() {
    for (;;) {
      std::error_code ec;
      auto in = std::make_shared<asio::ip::tcp::socket>(
          co_await listener_.async_accept(asio::redirect_error(asio::use_awaitable, ec)));
      if (ec) co_return;
      ++accepted_;
      auto out = std::make_shared<asio::ip::tcp::socket>(io_);
      co_await out->async_connect({asio::ip::address_v4::loopback(), to_},
                                  asio::redirect_error(asio::use_awaitable, ec));
      if (ec) continue;
      asio::co_spawn(io_, pipe(in, out), asio::detached);
      asio::co_spawn(io_, pipe(out, in), [this](std::exception_ptr) { ++closed_; });
    }
  }

  static asio::awaitable<void> pipe(Socket from, Socket to) {
    std::array<char, 4096> buffer;
    std::error_code ec;
    for (;;) {
      const auto n = co_await from->async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      co_await asio::async_write(*to, asio::buffer(buffer, n), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    to->shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor listener_{io_, {asio::ip::address_v4::loopback(), 0}};
  std::uint16_t to_;
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

class SwappedPorts : public testing::TestWithParam<News> {};

// Two programs on one computer, started the other way round: each holds the port the other had,
// so each one's stored address for the other leads to its own listener. Each finds that out with
// one dial and tries that address no more; the other's right port connects them at once.
TEST_P(SwappedPorts, EachDialsItselfOnceAndConnectsOnceTheRightPortIsHeard) {
  auto clock = std::make_shared<test::ManualClock>();
  EngineFixture a, b;
  for (auto* f : {&a, &b}) {
    f->clock = clock;
    f->allow_discovery = false;
  }
  a.allow_discovery = GetParam() == News::beacon;  // a hears b's beacon on its own port
  const auto ka = a.make_identity(), kb = b.make_identity();
  const auto ida = device_id(ka), idb = device_id(kb);
  const auto at = [](EngineFixture& f) { return "127.0.0.1:" + std::to_string(f.settings.network.port); };
  CountingRelay old_a(a.settings.network.port), old_b(b.settings.network.port);
  a.trust(kb, "Beta", old_a.address());
  b.trust(ka, "Alpha", old_b.address());
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  Ticks ticks(clock, 2);
  // Each dials the other as it starts. The engine that answered closes such a connection after the
  // one that dialed has taken it in, so each has learnt where that address leads once it closed.
  ASSERT_TRUE(
      test::eventually([&] { return old_a.closed_by_the_other_end() == 1 && old_b.closed_by_the_other_end() == 1; }));
  ASSERT_TRUE(ticks.run_to(400));  // 20 s: four more turns of the reconnect tick
  EXPECT_EQ(old_a.connections(), 1);
  EXPECT_EQ(old_b.connections(), 1);
  EXPECT_TRUE(status_of(idb, PeerStatus::offline)(*a.run(a.handle().request_state())));

  if (GetParam() == News::beacon) {
    send_beacon(a.settings.network.port, kb, b.handle().port());
  } else {
    a.handle().send_command(cmd::ConnectAddress{at(b)});
  }
  EXPECT_TRUE(a.poll_state(status_of(idb, PeerStatus::connected)));
  EXPECT_TRUE(b.poll_state(status_of(ida, PeerStatus::connected)));
}

// Dialed as the engine starts, the address it holds for a paired computer leads back to itself,
// so it is dialed no more: shown as connecting on the first snapshot, the computer turns offline
// on the page once the dial is 5 s old, with nothing else changing.
TEST(Registry, AComputerShownConnectingTurnsOfflineWhenItsDialIsTooOld) {
  auto clock = std::make_shared<test::ManualClock>();
  EngineFixture a;
  a.clock = clock;
  a.allow_discovery = false;
  auto kb = generate_keypair();
  ASSERT_TRUE(kb);
  const auto idb = device_id(kb->public_key);
  CountingRelay back_home(a.settings.network.port);
  a.trust(kb->public_key, "Beta", back_home.address());
  ASSERT_TRUE(a.start());
  Ticks ticks(clock);
  ASSERT_TRUE(test::eventually([&] { return back_home.closed_by_the_other_end() == 1; }));

  ASSERT_TRUE(ticks.run_to(3));
  EXPECT_TRUE(a.wait_for_state(status_of(idb, PeerStatus::connecting)));
  ASSERT_TRUE(ticks.run_to(100));  // 4.95 s
  EXPECT_FALSE(a.wait_for_state(status_of(idb, PeerStatus::offline), 300ms)) << "offline too early";
  ASSERT_TRUE(ticks.run_to(101));  // 5.0 s
  EXPECT_TRUE(a.wait_for_state(status_of(idb, PeerStatus::offline))) << "the page still shows it connecting";
}

// A computer this one was connected to was last seen when their session ended: on the computer
// left behind as the session ends, and on the one that stopped, in peers.json, after its restart.
TEST(Registry, AComputerIsLastSeenWhenItsSessionEnded) {
  auto a = std::make_unique<EngineFixture>();
  EngineFixture b;
  for (auto* f : {a.get(), &b}) f->allow_discovery = false;
  test::pre_pair(*a, b);
  const auto ida = id_of(*a), idb = id_of(b);
  ASSERT_TRUE(a->start());
  ASSERT_TRUE(b.start());
  ASSERT_TRUE(a->poll_state(status_of(idb, PeerStatus::connected)));
  ASSERT_TRUE(b.poll_state(status_of(ida, PeerStatus::connected)));
  std::this_thread::sleep_for(20ms);  // later than the greetings

  const auto before = config::now_ms();
  a->shutdown();
  const auto after = config::now_ms();
  auto sb = b.wait_for_state(status_of(ida, PeerStatus::offline));
  ASSERT_TRUE(sb);
  ASSERT_TRUE(last_seen(*sb, ida));
  EXPECT_GE(*last_seen(*sb, ida), before);
  EXPECT_LE(*last_seen(*sb, ida), config::now_ms());
  b.shutdown();

  EngineFixture again;  // a once more, from its data directory
  again.allow_discovery = false;
  again.write_settings = false;
  std::filesystem::copy(a->data_dir(), again.data_dir(), std::filesystem::copy_options::recursive);
  a.reset();
  ASSERT_TRUE(again.start());
  auto seen = last_seen(*again.run(again.handle().request_state()), idb);
  ASSERT_TRUE(seen) << "seen never";
  EXPECT_GE(*seen, before);
  EXPECT_LE(*seen, after);
}

// A paired computer heard by its beacon stays seen then after its nearby entry has expired (12 s).
TEST(Registry, APairedComputersBeaconOutlivesItsNearbyEntry) {
  auto clock = std::make_shared<test::ManualClock>();
  EngineFixture a;
  a.clock = clock;
  auto kb = generate_keypair();
  ASSERT_TRUE(kb);
  const auto idb = device_id(kb->public_key);
  a.trust(kb->public_key, "Beta", std::nullopt);
  ASSERT_TRUE(a.start());
  Ticks ticks(clock);

  const auto before = config::now_ms();
  send_beacon(a.settings.network.port, kb->public_key, test::free_loopback_port());
  auto heard = a.poll_state([&](const AppState& s) { return last_seen(s, idb).has_value(); });
  ASSERT_TRUE(heard);
  const auto seen = *last_seen(*heard, idb);
  EXPECT_GE(seen, before);
  ASSERT_TRUE(ticks.run_to(300));  // 14.95 s
  EXPECT_EQ(last_seen(*a.run(a.handle().request_state()), idb), seen);
}

INSTANTIATE_TEST_SUITE_P(Registry, SwappedPorts, testing::Values(News::beacon, News::typed),
                         [](const auto& info) { return info.param == News::beacon ? "Beacon" : "Typed"; });

}  // namespace
}  // namespace quolla::engine
