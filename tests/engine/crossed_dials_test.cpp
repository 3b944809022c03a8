// Two paired computers that dial each other at once hold two sessions for a moment, and each keeps
// the one dialed by the computer with the smaller id; the first Hello either hears may come on the
// other. Work started the moment the other shows connected is not lost to the session dropped.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "engine/gated_relay.hpp"
#include "quolla-core/config/identity.hpp"
#include "support/engine_fixture.hpp"

namespace quolla::engine {
namespace {

namespace fs = std::filesystem;
using test::GatedRelay;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Which computer's dial carries a session.
enum class Dial { smaller, larger };

// Two paired engines, each dialing the other as it starts through a relay of its own that holds
// every Hello; `smaller` has the smaller device id, so its dial is the session both keep.
struct CrossedDials {
  std::unique_ptr<test::EngineFixture> smaller = std::make_unique<test::EngineFixture>();
  std::unique_ptr<test::EngineFixture> larger = std::make_unique<test::EngineFixture>();
  std::optional<GatedRelay> smaller_dial, larger_dial;

  CrossedDials() {
    auto key_s = smaller->make_identity();
    auto key_l = larger->make_identity();
    if (device_id(key_l) < device_id(key_s)) {
      std::swap(smaller, larger);
      std::swap(key_s, key_l);
    }
    for (auto* f : {smaller.get(), larger.get()}) {
      // Beacons would dial a third session, past the relays.
      f->allow_discovery = false;
      f->settings.files.save_dir = (f->dir / "inbox").string();
      fs::create_directories(f->dir / "outbox");
    }
    smaller->settings.general.device_name = "Small";
    larger->settings.general.device_name = "Large";
    smaller_dial.emplace(larger->settings.network.port);
    larger_dial.emplace(smaller->settings.network.port);
    smaller->trust(key_l, "Large", "127.0.0.1:" + std::to_string(smaller_dial->port()));
    larger->trust(key_s, "Small", "127.0.0.1:" + std::to_string(larger_dial->port()));
  }

  test::EngineFixture& engine(Dial d) { return d == Dial::smaller ? *smaller : *larger; }
  GatedRelay& relay(Dial d) { return d == Dial::smaller ? *smaller_dial : *larger_dial; }
  // The way on a session from the engine to the other one.
  void open_from(test::EngineFixture& from, Dial session) {
    const bool dialer = &engine(session) == &from;
    relay(session).open(dialer ? GatedRelay::dialer : GatedRelay::dialed);
  }
};

const TransferView* only_transfer(const AppState& s) { return s.transfers.size() == 1 ? &s.transfers[0] : nullptr; }

struct Round {
  Dial first_at_smaller;  // the session on which the computer with the smaller id hears the other greet first
  Dial first_at_larger;
  Dial sender;
  bool late;  // the other session greets only once the receiver has taken the offer
};

std::string describe(const Round& r) {
  auto name = [](Dial d) { return d == Dial::smaller ? "smaller" : "larger"; };
  return fmt::format("first Hello at the smaller on the {}'s dial, at the larger on the {}'s; the {} sends{}",
                     name(r.first_at_smaller), name(r.first_at_larger), name(r.sender),
                     r.late ? "; the rest greets once the offer was taken" : "");
}

// Each side's first Hello on either session, a file sent from either side the moment it shows the
// other connected: the file arrives and is saved, and neither side shows anything failed.
TEST(CrossedDials, ASendMadeAsTheyConnectIsDeliveredWhicheverSessionGreetsFirst) {
  std::vector<Round> rounds;
  for (Dial at_s : {Dial::smaller, Dial::larger})
    for (Dial at_l : {Dial::smaller, Dial::larger})
      for (Dial sender : {Dial::smaller, Dial::larger})
        for (bool late : {false, true})
          if (!late || at_s == at_l) rounds.push_back({at_s, at_l, sender, late});

  for (const auto& r : rounds) {
    SCOPED_TRACE(describe(r));
    CrossedDials d;
    auto& from = d.engine(r.sender);
    auto& to = d.engine(r.sender == Dial::smaller ? Dial::larger : Dial::smaller);
    std::ofstream(from.dir / "outbox" / "f.bin", std::ios::binary) << std::string(100'000, 'q');
    ASSERT_TRUE(d.smaller->start());
    ASSERT_TRUE(d.larger->start());
    for (Dial session : {Dial::smaller, Dial::larger})
      for (auto side : {GatedRelay::dialer, GatedRelay::dialed})
        ASSERT_TRUE(d.relay(session).holding(side)) << "a session's Hello did not come";

    d.open_from(*d.larger, r.first_at_smaller);
    d.open_from(*d.smaller, r.first_at_larger);
    ASSERT_TRUE(from.poll_state(test::other_connected));
    const auto to_id = test::other(*from.run(from.handle().request_state()))->id;
    from.handle().send_command(cmd::SendFiles{to_id, {(from.dir / "outbox" / "f.bin").string()}});
    // The offer has left for the first session.
    ASSERT_TRUE(from.poll_state([](const AppState& s) {
      auto* t = only_transfer(s);
      return t && t->state >= TransferState::awaiting;
    }));
    if (r.late) {
      ASSERT_TRUE(to.poll_state([](const AppState& s) { return only_transfer(s) != nullptr; }));
    }
    for (Dial session : {Dial::smaller, Dial::larger})
      for (auto side : {GatedRelay::dialer, GatedRelay::dialed}) d.relay(session).open(side);

    auto sent = from.poll_state([](const AppState& s) {
      auto* t = only_transfer(s);
      return t && t->state != TransferState::awaiting && t->state != TransferState::active;
    });
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->transfers[0].state, TransferState::done) << sent->transfers[0].error.value_or("");
    auto saved = to.poll_state([](const AppState& s) {
      auto* t = only_transfer(s);
      return t && t->state == TransferState::done;
    });
    EXPECT_TRUE(saved) << "the receiver shows no single finished transfer";
    EXPECT_TRUE(read_all(to.dir / "inbox" / "f.bin") == std::string(100'000, 'q')) << "the file did not arrive whole";
    for (auto* f : {d.smaller.get(), d.larger.get()}) {
      EXPECT_TRUE(f->poll_state(test::other_connected));
      for (const auto& event : f->ui_events()) {
        auto* toast = std::get_if<ui::Toast>(&event);
        EXPECT_FALSE(toast && toast->kind == "warn") << toast->title;
      }
    }
  }
}

}  // namespace
}  // namespace quolla::engine
