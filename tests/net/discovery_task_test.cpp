// Discovery tasks on loopback only: broadcast is off or its targets are replaced by loopback.
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <list>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "quolla-core/net/discovery.hpp"
#include "support/manual_clock.hpp"

namespace quolla::net {
namespace {

using asio::ip::address_v4;
using asio::ip::udp;
using namespace std::chrono_literals;

// The task drops beacons that carry its own key, so A, B and the peer each need a distinct key.
const std::string kKeyA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
const std::string kKeyB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBA=";
const std::string kKeyPeer = "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCA=";

Beacon beacon(const std::string& name, const std::string& key, bool reply = false) {
  Beacon b;
  b.id = "0123456789abcdef";
  b.name = name;
  b.port = 4000;
  b.key = key;
  b.reply = reply;
  return b;
}

// Gives host:port text in the form the manual peer entries take.
std::string loopback(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// A plain socket on loopback that plays another computer.
class Peer {
 public:
  // Binding to port 0 lets the system pick a free loopback port, which port() reads back.
  explicit Peer(asio::io_context& io) : socket_(io, udp::endpoint(address_v4::loopback(), 0)) {
    timeval limit{5, 0};  // a missing datagram fails the test instead of hanging it
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  std::uint16_t port() const { return socket_.local_endpoint().port(); }
  void send(std::string_view datagram, std::uint16_t to) {
    socket_.send_to(asio::buffer(datagram), udp::endpoint(address_v4::loopback(), to));
  }
  void send(const Beacon& b, std::uint16_t to) { send(write_beacon(b), to); }
  std::optional<Beacon> receive() {
    char buffer[4096];
    // recv on the native handle makes SO_RCVTIMEO apply: after 5 s it returns a negative count and
    // receive yields nullopt. A datagram that read_beacon refuses also yields nullopt.
    auto n = ::recv(socket_.native_handle(), buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    auto b = read_beacon(std::string_view(buffer, static_cast<std::size_t>(n)));
    return b ? std::optional(*b) : std::nullopt;
  }
  // This checks only what has already arrived and does not wait, so a caller must first know the
  // task has finished with the datagram it is checking.
  bool nothing_pending() { return socket_.available() == 0; }

 private:
  udp::socket socket_;
};

// Runs io_ on runner_ and gives every task the same manual clock and one-thread pool; nodes_ is a
// list, so the references start() returns stay valid as more nodes are added.
class Discovery : public testing::Test {
 protected:
  // A node holds what a test needs from one running task: its bound port, the advertisement it
  // follows, the notify that pokes it, the beacons it forwards, and a future that becomes ready
  // when its coroutine ends.
  struct Node {
    std::uint16_t port;
    std::optional<AdvertisementSender> advertisement;
    std::shared_ptr<Notify> announce_now;
    Receiver<SeenBeacon> seen;
    std::future<void> done;
  };

  using Targets = std::function<std::vector<address_v4>()>;

  // The work guard keeps io_.run from returning while no task is queued.
  Discovery() : work_(io_.get_executor()), runner_([this] { io_.run(); }) {}
  // The guard is dropped and io_ stopped before runner_ is joined, because run would not return
  // while the guard is held; the pool is joined last.
  ~Discovery() override {
    work_.reset();
    io_.stop();
    runner_.join();
    pool_.join();
  }

  // A discovery task on a loopback port; make_ad gets that port.
  Node& start(const std::function<Advertisement(std::uint16_t)>& make_ad, Targets targets = nullptr) {
    // The task is bound first so that its real port is known and can be handed to make_ad.
    auto socket = bind_discovery_socket(io_.get_executor(), 0, address_v4::loopback());
    EXPECT_TRUE(socket) << socket.error().message;
    std::uint16_t port = socket->local_endpoint().port();
    auto [tx, rx] = make_unbounded<SeenBeacon>();
    // These tests expect broadcasting off, so without targets, any request for broadcast targets
    // fails the test.
    if (!targets)
      targets = [] {
        ADD_FAILURE() << "broadcast targets asked for while broadcasting is off";
        return std::vector<address_v4>{};
      };
    // The advertisement must exist before the task, because the task is given a subscription to
    // it.
    auto& node = nodes_.emplace_back(
        Node{port, AdvertisementSender(make_ad(port)), std::make_shared<Notify>(), std::move(rx), {}});
    auto finished = std::make_shared<std::promise<void>>();
    node.done = finished->get_future();
    DiscoveryTask task{std::move(*socket),   node.advertisement->subscribe(),
                       node.announce_now,    tx,
                       pool_.get_executor(), clock_,
                       std::move(targets)};
    // The handler runs whether the coroutine returns or throws, so done becomes ready either way.
    asio::co_spawn(io_, discovery_task(std::move(task)), [finished](std::exception_ptr) { finished->set_value(); });
    return node;
  }

  SeenBeacon next_seen(Node& node) {
    // receive is a coroutine, so it runs on io_ while the test thread waits; five seconds with no
    // beacon throws instead of hanging.
    auto item = asio::co_spawn(io_, node.seen.receive(), asio::use_future);
    if (item.wait_for(5s) != std::future_status::ready) throw std::runtime_error("no beacon forwarded");
    auto seen = item.get();
    if (!seen) throw std::runtime_error("seen channel closed");
    return std::move(*seen);
  }

  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  asio::thread_pool pool_{1};
  std::list<Node> nodes_;
  // Declared last so that it goes first, taking the tasks' frames with it while what they
  // refer to still exists.
  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread runner_;
};

// Broadcast is off by default, so the fixture's fallback targets fail the test if the task asks
// for them.
Advertisement advert(const std::string& name, const std::string& key, std::vector<std::string> manual = {},
                     std::uint16_t discovery_port = 1, bool broadcast = false) {
  return Advertisement{beacon(name, key), std::move(manual), discovery_port, broadcast};
}

TEST_F(Discovery, TwoComputersFindEachOtherThroughManualAddresses) {
  // Each port is known only once its task is bound: B starts first, and learns A's port
  // through a refresh of its advertisement.
  auto& b = start([](std::uint16_t) { return advert("B", kKeyB); });
  auto& a = start([&](std::uint16_t) { return advert("A", kKeyA, {loopback(b.port)}); });
  // The entry is padded with spaces, so the task must trim manual addresses before it uses them.
  b.advertisement->modify([&](Advertisement& ad) { ad.manual_peers = {" " + loopback(a.port) + " "}; });

  auto at_a = next_seen(a);
  EXPECT_EQ(at_a.beacon.name, "B");
  EXPECT_EQ(at_a.beacon.key, kKeyB);
  // from is the sender's discovery socket, so it carries the port that B's task was bound to.
  EXPECT_EQ(at_a.from, udp::endpoint(address_v4::loopback(), b.port));
  auto at_b = next_seen(b);
  EXPECT_EQ(at_b.beacon.name, "A");
  EXPECT_EQ(at_b.from, udp::endpoint(address_v4::loopback(), a.port));
}

TEST_F(Discovery, AnswersEachSenderOnceInThreeSecondsAndNeverAnswersAnAnswer) {
  auto& a = start([](std::uint16_t) { return advert("A", kKeyA); });
  Peer peer(io_);

  peer.send(beacon("first", kKeyPeer), a.port);
  auto answer = peer.receive();
  ASSERT_TRUE(answer);
  // The answer is the task's own beacon with reply set.
  EXPECT_EQ(*answer, beacon("A", kKeyA, true));
  EXPECT_EQ(next_seen(a).beacon.name, "first");

  // Forwarded without an answer: the answer would have been sent before the forwarding.
  clock_->advance(3s);
  peer.send(beacon("at 3 s", kKeyPeer), a.port);
  EXPECT_EQ(next_seen(a).beacon.name, "at 3 s");
  EXPECT_TRUE(peer.nothing_pending());

  // At 3.5 s the window has passed, so this beacon is answered again.
  clock_->advance(500ms);
  peer.send(beacon("at 3.5 s", kKeyPeer), a.port);
  ASSERT_TRUE(peer.receive());
  EXPECT_EQ(next_seen(a).beacon.name, "at 3.5 s");

  // Beacons with reply set are forwarded but never answered, however long it has been since the
  // last answer.
  clock_->advance(10s);
  for (int k = 0; k < 3; ++k) {
    peer.send(beacon("answer", kKeyPeer, true), a.port);
    auto seen = next_seen(a);
    EXPECT_TRUE(seen.beacon.reply);
  }
  EXPECT_TRUE(peer.nothing_pending());
}

TEST_F(Discovery, DropsOwnKeyForeignMagicAndOversizedDatagrams) {
  auto& a = start([](std::uint16_t) { return advert("A", kKeyA); });
  Peer peer(io_);

  // Each of the following is dropped: the task's own key, a magic that differs in case or by one
  // extra letter, text that is not JSON, and datagrams one byte over kMaxBeaconBytes or far over
  // it.
  peer.send(beacon("echo of myself", kKeyA), a.port);
  auto foreign = beacon("foreign", kKeyPeer);
  foreign.magic = "Quolla";
  peer.send(foreign, a.port);
  foreign.magic = "quollaa";
  peer.send(foreign, a.port);
  peer.send("not json", a.port);
  auto oversized = write_beacon(beacon("oversized", kKeyPeer));
  oversized.resize(kMaxBeaconBytes + 1, ' ');
  peer.send(oversized, a.port);
  oversized.resize(9000, ' ');
  peer.send(oversized, a.port);
  // Padded to exactly kMaxBeaconBytes, this one is still kept, so the size limit includes its
  // bound.
  auto largest = write_beacon(beacon("largest", kKeyPeer));
  largest.resize(kMaxBeaconBytes, ' ');
  peer.send(largest, a.port);

  // Only the last datagram sent gets through, so the first beacon forwarded must be it.
  EXPECT_EQ(next_seen(a).beacon.name, "largest");
  ASSERT_TRUE(peer.receive());  // the answer to "largest", the only one
  EXPECT_TRUE(peer.nothing_pending());
}

TEST_F(Discovery, AnnouncesAChangeOrAPokeAtOnceAndOtherwiseAfterThePause) {
  Peer peer(io_);
  auto& a = start([&](std::uint16_t) { return advert("Desk", kKeyA, {loopback(peer.port())}); });

  // The first announcement goes out as soon as the task starts, with reply not set.
  auto first = peer.receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, beacon("Desk", kKeyA));

  // The clock stands still, so only the change can start the next cycle.
  a.advertisement->modify([](Advertisement& ad) { ad.beacon.name = "Laptop"; });
  a.announce_now->notify();
  auto changed = peer.receive();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->name, "Laptop");

  // A poke with no change also announces at once.
  a.announce_now->notify();
  ASSERT_TRUE(peer.receive());

  // Waits until the task is asleep on the clock, so that the advance below is not spent before the
  // task starts waiting.
  ASSERT_TRUE(clock_->wait_until_someone_waits());
  clock_->advance(2s);
  auto after_pause = peer.receive();
  ASSERT_TRUE(after_pause);
  EXPECT_EQ(after_pause->name, "Laptop");
}

TEST_F(Discovery, BroadcastsOnlyWhileDiscoveryIsOnAndAlwaysAnnouncesToManualPeers) {
  Peer peer(io_);
  std::atomic<int> asked{0};
  auto& a = start([&](std::uint16_t) { return advert("A", kKeyA, {}, peer.port(), true); },
                  [&] {
                    ++asked;
                    return std::vector<address_v4>{address_v4::loopback()};
                  });
  ASSERT_TRUE(peer.receive());
  // The targets are asked for once, for the first cycle while broadcasting is on.
  EXPECT_EQ(asked, 1);

  // Off: the port-less manual entry goes to the discovery port, the targets are not used.
  a.advertisement->modify([](Advertisement& ad) {
    ad.broadcast_enabled = false;
    // Only the port-less loopback entry can reach the peer, because the discovery port given to
    // advert is the peer's port.
    ad.manual_peers = {"127.0.0.1", "fe80::1", "localhost:0"};
  });
  ASSERT_TRUE(peer.receive());
  ASSERT_TRUE(clock_->wait_until_someone_waits());
  clock_->advance(2s);
  ASSERT_TRUE(peer.receive());
  // Still 1: with broadcasting off, the targets were not asked for again.
  EXPECT_EQ(asked, 1);
}

// With discovery off and no manual address a cycle sends nothing: the task waits on no clock
// until the advertisement gives it somewhere to announce, then keeps the pause again.
TEST_F(Discovery, WithNowhereToAnnounceItWaitsOnNoClockUntilThereIs) {
  auto& a = start([](std::uint16_t) { return advert("A", kKeyA); });
  // Nothing waits on the clock while the task has nowhere to announce.
  EXPECT_FALSE(clock_->wait_until_someone_waits());

  Peer peer(io_);
  a.advertisement->modify([&](Advertisement& ad) { ad.manual_peers = {loopback(peer.port())}; });
  ASSERT_TRUE(peer.receive());
  // Once an address is set, the task is back to waiting out the pause on the clock.
  ASSERT_TRUE(clock_->wait_until_someone_waits());
  clock_->advance(2s);
  EXPECT_TRUE(peer.receive());
}

TEST_F(Discovery, EndsOnceTheAdvertisementIsDroppedAndNobodyTakesBeacons) {
  auto& a = start([](std::uint16_t) { return advert("A", kKeyA); });
  // Dropping the sender and closing the seen channel do not end the task by themselves; it ends
  // only after the datagram below wakes it.
  a.advertisement.reset();
  a.seen.close();
  EXPECT_EQ(a.done.wait_for(100ms), std::future_status::timeout);  // still receiving

  Peer peer(io_);
  peer.send(beacon("last", kKeyPeer), a.port);
  EXPECT_EQ(a.done.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace quolla::net
