// Peers that flood: a stranger or a paired computer writing as fast as TCP takes it, without
// reading, while the page and a well-behaved computer still get their answers.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <asio/ip/udp.hpp>

#include "engine/attackers.hpp"
#include "engine/raw_peer.hpp"
#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/config/layout.hpp"
#include "quolla-core/engine/peer_saves.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/net/beacon.hpp"
#include "quolla-core/net/frame.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/log_capture.hpp"
#include "support/loopback.hpp"
#include "support/slowdown.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using protocol::WireMsg;
using test::EngineFixture;

using test::batch_of;
using test::batch_of_copies;
using test::Flooder;

// An engine on loopback and a paired computer that behaves: it reads and answers.
struct Flooded {
  EngineFixture engine;
  test::RawPeer friendly;

  Flooded() {
    engine.settings.general.device_name = "Alpha";
    engine.trust(friendly.public_key(), "Friendly", std::nullopt);
  }
  void start() {
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(friendly.connect(engine.handle().port()));
    friendly.send(test::hello_from(friendly, "Friendly"));
    ASSERT_TRUE(engine.poll_state([&](const AppState& s) {
      auto* p = test::find_peer(s, friendly.id());
      return p && p->status == PeerStatus::connected;
    }));
  }
  std::uint16_t port() { return engine.handle().port(); }

  // While a flood runs: the page's state request and the friendly computer's Ping are both
  // answered, nearly always within a second. An engine held up by the flood stays held for as
  // long as it runs, so most answers would be late; a loaded machine under the sanitizers makes
  // one late now and then, so a fifth of them may be.
  static constexpr auto kPrompt = 1s * test::kSlowdown;
  void stays_responsive(int rounds) {
    int late = 0;
    for (int i = 0; i < rounds; ++i) {
      const auto asked = std::chrono::steady_clock::now();
      ASSERT_TRUE(engine.run(engine.handle().request_state()));
      if (std::chrono::steady_clock::now() - asked >= kPrompt) ++late;
      const std::uint64_t marker = 1000 + i;
      const auto pinged = std::chrono::steady_clock::now();
      friendly.send(protocol::Ping{marker});
      auto pong = friendly.next(
          [&](const WireMsg& m) {
            auto* p = std::get_if<protocol::Pong>(&m);
            return p && p->time_ms == marker;
          },
          5 * kPrompt);
      EXPECT_TRUE(pong) << "Ping " << i << " went unanswered";
      if (std::chrono::steady_clock::now() - pinged >= kPrompt) ++late;
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_LE(late, 2 * rounds / 5) << "answers later than " << kPrompt.count() << " s, of " << 2 * rounds;
  }
};

struct DebugLog {
  DebugLog() { log::set_filter("warn,quolla_core=debug"); }
  ~DebugLog() { log::set_filter("warn,quolla=info,quolla_core=info"); }
  test::LogCapture lines;
};

// A stranger asks to pair and then streams requests without reading the answers: the engine
// keeps serving, and closes the stranger once its answers pile up unread.
TEST(Flood, PairingRequestsFromAStrangerWhoDoesNotRead) {
  DebugLog log;
  Flooded f;
  f.start();
  Flooder stranger(f.port());
  stranger.start([frame = batch_of_copies(protocol::Pairing{protocol::Request{"Mallory", Os::linux}})](std::uint64_t) {
    return frame;
  });
  f.stays_responsive(10);
  EXPECT_TRUE(stranger.ended_by_engine(20s)) << "after " << stranger.frames() << " frames";
  EXPECT_TRUE(log.lines.contains("the peer is not reading"));
}

// A paired computer sends Pings and never reads the Pongs: its session ends once they pile up;
// the other computer is not held up meanwhile.
TEST(Flood, PingsFromAPairedComputerThatDoesNotRead) {
  DebugLog log;
  Flooded f;
  auto mallory = net::test::make_identity();
  f.engine.trust(mallory->public_key, "Mallory", std::nullopt);
  f.start();
  Flooder flood(f.port(), mallory);
  protocol::Hello hello;
  hello.id = identity_device_id(*mallory);
  hello.name = "Mallory";
  hello.version = "1.0.0";
  flood.send(batch_of(std::move(hello)));
  flood.start([frame = batch_of_copies(protocol::Ping{7})](std::uint64_t) { return frame; });
  f.stays_responsive(10);
  EXPECT_TRUE(flood.ended_by_engine(20s)) << "after " << flood.frames() << " frames";
  EXPECT_TRUE(log.lines.contains("the peer is not reading"));
}

// Counts the documents moved into place in a folder: one per save.
class SaveCounter {
 public:
  explicit SaveCounter(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK)) {
    ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
  ~SaveCounter() { ::close(fd_); }
  std::size_t saves_of(const std::string& name) {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (char* p = buffer; p < buffer + n;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        if (ev->len) ++seen_[ev->name];
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return seen_[name];
  }

 private:
  int fd_;
  std::map<std::string, std::size_t> seen_;
};

// A paired computer renames itself and rearranges the screens without pause: each document is
// written about once a second, the newest state last, and the arrangement reaches the other
// computer at the same pace.
TEST(Flood, RenamesAndLayoutsAreSavedAtMostOnceASecond) {
  Flooded f;
  auto mallory = net::test::make_identity();
  const std::string mallory_id = identity_device_id(*mallory);
  f.engine.trust(mallory->public_key, "Mallory", std::nullopt);
  f.start();
  const auto began = std::chrono::steady_clock::now();
  SaveCounter counter(f.engine.data_dir());
  Flooder flood(f.port(), mallory);
  protocol::Hello hello;
  hello.id = mallory_id;
  hello.name = "Mallory";
  hello.version = "1.0.0";
  flood.send(batch_of(std::move(hello)));

  // The arrangements leave this computer out, so each is completed here and goes back to both.
  flood.start([&](std::uint64_t i) {
    if (i % 2 == 0) return batch_of_copies(protocol::Rename{"Mallory " + std::to_string(i)});
    Layout l;
    l.rev = 1000 + i;
    l.author = mallory_id;
    return batch_of(protocol::LayoutUpdate{std::move(l)});
  });
  f.stays_responsive(10);
  // A loaded machine may have sent only a few frames meanwhile: the pace is only measured on a flood.
  ASSERT_TRUE(test::eventually([&] { return flood.frames() > 100; }, 20s)) << "the flood did not get going";
  flood.stop();

  // Once the engine has seen the flood end, what it took last is saved by a later tick.
  ASSERT_TRUE(f.engine.poll_state([&](const AppState& s) {
    auto* p = test::find_peer(s, mallory_id);
    return p && p->status != PeerStatus::connected;
  }));
  const std::uint64_t newest = f.engine.run(f.engine.handle().request_state())->layout.rev;
  ASSERT_GE(newest, 1000u);
  auto stored_rev = [&] { return load_layout(config::layout_path(f.engine.data_dir())).rev; };
  EXPECT_TRUE(test::eventually([&] { return stored_rev() == newest; }, 10s));
  // The engine may still be taking what the flood left queued after the flood stops, so the pace
  // is measured over the whole time it handled the flood: saves and relays at least an interval
  // apart.
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began) / kPeerSaveInterval;
  const std::size_t allowed = static_cast<std::size_t>(seconds) + 1;
  EXPECT_LE(counter.saves_of("peers.json"), allowed);
  EXPECT_LE(counter.saves_of("layout.json"), allowed);

  // The last relay has its own pace and may follow the save by up to an interval.
  auto layout_update = [](const WireMsg& w) { return std::holds_alternative<protocol::LayoutUpdate>(w); };
  std::size_t relayed = 0;
  std::uint64_t relayed_rev = 0;
  while (relayed_rev != newest) {
    auto m = f.friendly.next(layout_update, 10s);
    if (!m) break;
    ++relayed;
    relayed_rev = std::get<protocol::LayoutUpdate>(*m).layout.rev;
  }
  while (f.friendly.next(layout_update, 100ms)) ++relayed;
  const auto relay_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began) /
                             kPeerSaveInterval;
  // Only paced relays: the answer to the friendly computer's Hello came before its first Pong.
  EXPECT_LE(relayed, static_cast<std::size_t>(relay_seconds) + 1);
  EXPECT_EQ(relayed_rev, newest);
}

// Strangers may not make this computer hold large messages: a fragment past a few KiB ends the
// session, for each of as many strangers as may be connected at once.
TEST(Flood, StrangersCannotSendLargeMessages) {
  DebugLog log;
  Flooded f;
  f.start();
  test::FrameBytes fragment(net::kFragmentPiece + 1, 0x42);
  fragment[0] = static_cast<std::uint8_t>(net::FrameKind::fragment);
  std::vector<std::unique_ptr<Flooder>> strangers;
  for (int i = 0; i < 8; ++i) {
    strangers.push_back(std::make_unique<Flooder>(f.port()));
    strangers.back()->start([&](std::uint64_t) { return fragment; });
  }
  for (auto& s : strangers) EXPECT_TRUE(s->ended_by_engine(10s));
  EXPECT_TRUE(log.lines.contains("message too large"));
  f.stays_responsive(1);
}

// Beacons with made-up keys fill at most 256 places; keys that are not 32 bytes are ignored.
TEST(Flood, BeaconsWithMadeUpKeys) {
  EngineFixture a;
  a.settings.network.port = test::free_loopback_port();
  ASSERT_TRUE(a.start());
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
  const asio::ip::udp::endpoint engine(asio::ip::address_v4::loopback(), a.settings.network.port);
  auto beacon_with_key = [](std::size_t key_size, std::uint8_t seed) {
    std::vector<std::uint8_t> key(key_size, seed);
    key[0] = static_cast<std::uint8_t>(key_size);
    net::Beacon b;
    b.id = device_id(key);
    b.name = "Ghost";
    b.port = 9;
    b.key = crypto::base64_encode(key);
    b.reply = true;  // answers are never answered
    return b;
  };
  auto odd = beacon_with_key(31, 1);
  socket.send_to(asio::buffer(net::write_beacon(odd)), engine);
  for (unsigned i = 0; i < 300; ++i) {
    std::vector<std::uint8_t> key(32);
    for (std::size_t k = 0; k < key.size(); ++k) key[k] = static_cast<std::uint8_t>(i * 7 + k);
    key[31] = static_cast<std::uint8_t>(i >> 8);
    net::Beacon b = beacon_with_key(32, 0);
    b.key = crypto::base64_encode(key);
    b.id = device_id(key);
    socket.send_to(asio::buffer(net::write_beacon(b)), engine);
    if (i % 50 == 0) std::this_thread::sleep_for(5ms);  // loopback drops what it cannot buffer
  }
  auto nearby = [](const AppState& s) {
    return std::count_if(s.peers.begin(), s.peers.end(), [](const PeerView& p) { return !p.paired; });
  };
  ASSERT_TRUE(a.poll_state([&](const AppState& s) { return nearby(s) >= 200; }));
  std::this_thread::sleep_for(200ms);
  auto s = a.run(a.handle().request_state());
  EXPECT_LE(nearby(*s), 256);
  EXPECT_FALSE(test::find_peer(*s, odd.id));
}

}  // namespace
}  // namespace quolla::engine
