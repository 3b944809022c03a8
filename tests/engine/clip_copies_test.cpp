// Copies from and to a peer over a real session: what lands on the clipboard follows the order the
// peer copied in, and a copy whose session ended before it arrived is sent again.
#include <gtest/gtest.h>

#include "engine/copying_peer.hpp"
#include "engine/held_link.hpp"
#include "support/engine_row.hpp"
#include "support/manual_clock.hpp"
#include "support/ticks.hpp"

namespace quolla::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using protocol::WireMsg;
using test::CopyingPeer;
using test::eventually;

TEST(ClipCopies, TheNewerOfTwoCopiesEndsOnTheClipboardWithItsFiles) {
  test::check_newer_copy_wins(std::make_shared<sim::SimClipboard>());
}

// Copy 100 of many names, then copy 101 of one: 101's names are read first, and 100, read later,
// is refused rather than put over it.
TEST(ClipCopies, AnOlderCopyWhoseNamesTakeLongerToReadNeverReplacesANewerOne) {
  auto clip = std::make_shared<sim::SimClipboard>();
  CopyingPeer w(clip);
  w.start();
  // One blocking thread is held while both offers arrive, so that the many names are read
  // first and the one name after them, on the thread let go.
  test::PoolHold hold(w.engine.blocking(), 1);
  std::vector<protocol::OfferFile> many;
  for (int i = 0; i < 60'000; ++i) many.push_back({"older/f" + std::to_string(i), 1, 0, false});
  w.peer().send_bulk(protocol::Offer{100, protocol::TransferKind::clipboard, std::move(many), 60'000});
  w.peer().send_bulk(protocol::Offer{101, protocol::TransferKind::clipboard, {{"newer.txt", 5, 0, false}}, 5});
  w.settle_bulk();
  hold.release();

  bool newer_taken = false, older_cancelled = false;
  while (!newer_taken || !older_cancelled) {
    auto m = w.peer().next(
        [](const WireMsg& m) {
          auto* a = std::get_if<protocol::Answer>(&m);
          auto* c = std::get_if<protocol::Cancel>(&m);
          return (a && (a->id == 100 || a->id == 101)) || (c && (c->id == 100 || c->id == 101));
        },
        60s);
    ASSERT_TRUE(m) << "the older copy was not refused";
    if (auto* a = std::get_if<protocol::Answer>(&*m); a && a->id == 101) newer_taken = a->accept;
    if (auto* c = std::get_if<protocol::Cancel>(&*m)) {
      ASSERT_EQ(c->id, 100u) << "the newer copy was cancelled";
      EXPECT_EQ(c->reason, "cancelled");
      older_cancelled = true;
    }
  }
  w.peer().send(protocol::Chunk{101, 0, protocol::Bytes{'n', 'e', 'w', 'e', 'r'}});
  w.peer().send(protocol::FilesDone{101});
  auto newer_on_clipboard = [&] {
    auto files = clip->contents().files;
    return files.size() == 1 && test::read_text(files[0]) == "newer";
  };
  ASSERT_TRUE(eventually(newer_on_clipboard));
  const fs::path folder = fs::path(clip->contents().files[0]).parent_path();
  w.round_trip();
  EXPECT_TRUE(newer_on_clipboard());
  w.engine.shutdown();
  fs::remove_all(folder);
}

// Files whose offer came before newer content arrive whole after it: they never replace it, and
// nothing of them stays.
TEST(ClipCopies, FilesThatArriveWholeAfterNewerContentStayOffTheClipboard) {
  auto clip = std::make_shared<sim::SimClipboard>();
  CopyingPeer w(clip);
  w.start();
  w.peer().send(protocol::Offer{7, protocol::TransferKind::clipboard, {{"older.txt", 5, 0, false}}, 5});
  auto answer = w.peer().next_of<protocol::Answer>();
  ASSERT_TRUE(answer && answer->accept);
  auto arriving = w.engine.poll_state([](const AppState& s) { return s.transfers.size() == 1; });
  ASSERT_TRUE(arriving);
  const fs::path folder(arriving->transfers[0].save_path.value_or(""));
  ASSERT_FALSE(folder.empty());
  w.copy_content(protocol::Text{"newer"});
  w.peer().send(protocol::Chunk{7, 0, protocol::Bytes{'o', 'l', 'd', 'e', 'r'}});
  w.peer().send(protocol::FilesDone{7});
  ASSERT_TRUE(w.engine.poll_state(
      [](const AppState& s) { return s.transfers.size() == 1 && s.transfers[0].state == TransferState::done; }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(folder); }));
  test::drain(w.engine.blocking(), 2);  // every write started so far has ended
  EXPECT_EQ(clip->contents().text, "newer");
  EXPECT_TRUE(clip->contents().files.empty());
  w.engine.shutdown();
}

// Files copied here are listed before they are offered; content that took the clipboard from
// them meanwhile (here, from the peer) is newer, and offered after it they would replace it there.
TEST(ClipCopies, FilesListedAfterNewerContentCameAreNotOffered) {
  auto clip = std::make_shared<sim::SimClipboard>();
  CopyingPeer w(clip);
  w.start();
  const auto file = w.engine.dir / "report.txt";
  test::write_text(file, "quarterly");
  // The peer drives this computer, where the files are copied; they follow it back.
  w.peer().send(protocol::Enter{10, 10, {}, std::nullopt});
  const auto reads = w.held->reads_since_write();
  clip->copy({std::nullopt, std::nullopt, std::nullopt, std::nullopt, {file.string()}});
  ASSERT_TRUE(eventually([&] { return w.held->reads_since_write() > reads; }));
  w.settle_events();
  {
    test::PoolHold hold(w.engine.blocking(), 2);
    w.peer().send(protocol::Leave{});
    w.round_trip();
    ASSERT_TRUE(w.engine.poll_state([](const AppState& s) { return s.transfers.size() == 1; }));
    w.copy_content(protocol::Text{"newer"});
    w.settle_bulk();
  }
  auto listed = w.engine.poll_state(
      [](const AppState& s) { return s.transfers.empty() || s.transfers[0].state != TransferState::pending; });
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->transfers.empty()) << "the older files were offered";
  EXPECT_TRUE(eventually([&] { return clip->contents().text == "newer"; }));
  w.engine.shutdown();
}

// Control passes to the engine and back until it sends its content: the engine may not have
// taken the copy up yet when the peer hands control back.
std::optional<protocol::ClipContent> content_when_control_passes(CopyingPeer& w) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    w.peer().send(protocol::Enter{10, 10, {}, std::nullopt});
    w.peer().send(protocol::Leave{});
    if (auto m = w.peer().next_of<protocol::ClipContent>(250ms)) return m;
  }
  return std::nullopt;
}

std::string text_of(const std::optional<protocol::ClipContent>& m) {
  if (!m || m->items.empty() || !std::holds_alternative<protocol::Text>(m->items[0])) return "";
  return std::get<protocol::Text>(m->items[0]).text;
}

// A copy queued on a session that ends before the peer is known to have read it reaches the peer
// once it is back: at once in instant mode, when control passes on switch. One it read (it
// answered the Ping queued behind it, whose value has the top bit set) is not sent again.
TEST(ClipCopies, ACopyQueuedOnASessionThatEndsReachesThePeerOnceBack) {
  struct Case {
    const char* name;
    config::ClipboardMode mode;
    bool read_before_the_end;
  };
  for (const Case c : {Case{"instant", config::ClipboardMode::instant, false},
                       Case{"on switch", config::ClipboardMode::on_switch, false},
                       Case{"instant, read before the end", config::ClipboardMode::instant, true}}) {
    SCOPED_TRACE(c.name);
    const bool instant = c.mode == config::ClipboardMode::instant;
    auto clip = std::make_shared<sim::SimClipboard>();
    CopyingPeer w(clip);
    w.engine.settings.clipboard.mode = c.mode;
    w.start();
    auto copy = [&](const std::string& text) {
      clip->copy({text, std::nullopt, std::nullopt, std::nullopt, {}});
      return instant ? w.peer().next_of<protocol::ClipContent>() : content_when_control_passes(w);
    };
    ASSERT_EQ(text_of(copy("copied")), "copied");
    if (c.read_before_the_end) {
      auto ping = w.peer().next([](const WireMsg& m) {
        auto* p = std::get_if<protocol::Ping>(&m);
        return p && p->time_ms >> 63 == 1;
      });
      ASSERT_TRUE(ping);
      w.peer().send(protocol::Pong{std::get<protocol::Ping>(*ping).time_ms});
      w.round_trip();
    }
    w.reconnect();
    if (c.read_before_the_end) {
      EXPECT_EQ(text_of(copy("newer")), "newer") << "the copy the peer read was sent again";
    } else {
      auto again = instant ? w.peer().next_of<protocol::ClipContent>() : content_when_control_passes(w);
      EXPECT_EQ(text_of(again), "copied");
    }
    w.engine.shutdown();
  }
}

// A heartbeat's Ping is written ahead of a large copy's remaining fragments, so its Pong says
// nothing of the copy. A copy whose session ends before its last fragment was written is sent
// again once the peer is back, though the peer answered every heartbeat.
TEST(ClipCopies, ACopyAHeartbeatOvertookIsSentAgainWhenItsSessionEnds) {
  auto clock = std::make_shared<test::ManualClock>();
  test::EngineFixture engine;
  engine.allow_discovery = false;
  engine.clock = clock;
  // The peer is silent while the link holds the copy.
  engine.settings.network.heartbeat_timeout_secs = 60;
  test::RawPeer peer;
  engine.trust(peer.public_key(), "Gamma", std::nullopt);
  ASSERT_TRUE(engine.start());
  test::Ticks ticks(clock);
  test::HeldLink link(engine.handle().port());
  ASSERT_TRUE(peer.connect(link.port()));
  peer.send(test::hello_from(peer, "Gamma"));
  peer.send(protocol::Ping{1});
  ASSERT_TRUE(peer.next([](const WireMsg& m) { return std::holds_alternative<protocol::Pong>(m); }));

  // Far larger than what the link, the two systems and the session writer hold between them.
  const std::string copied(8 << 20, 'c');
  link.hold_long_frames();
  engine.clipboard->copy({copied, std::nullopt, std::nullopt, std::nullopt, {}});
  // Past the debounce, until the engine has read the copy and begun to send it.
  for (int slots = 0; slots < 15 && !link.holding(200ms); ++slots) ASSERT_TRUE(ticks.run(1));
  ASSERT_TRUE(link.holding()) << "the copy was not sent";
  ASSERT_TRUE(ticks.run_to(20));  // the per-second heartbeat, queued behind the copy's start
  std::optional<protocol::Ping> heartbeat;
  for (int tries = 0; tries < 10 && !heartbeat; ++tries) {
    link.pass_until_short_frame();
    heartbeat = peer.next_of<protocol::Ping>(1s);
  }
  ASSERT_TRUE(heartbeat);
  ASSERT_EQ(heartbeat->time_ms >> 63, 0u) << "not a heartbeat";
  peer.send(protocol::Pong{heartbeat->time_ms});
  ASSERT_TRUE(engine.poll_state([&](const AppState& s) {
    auto* p = test::find_peer(s, peer.id());
    return p && p->rtt_ms;
  }));
  link.cut();
  EXPECT_FALSE(peer.next_of<protocol::ClipContent>(100ms)) << "the copy arrived";

  ASSERT_TRUE(engine.poll_state([](const AppState& s) { return !test::other_connected(s); }));
  test::RawPeer back(peer.identity());
  ASSERT_TRUE(back.connect(engine.handle().port()));
  back.send(test::hello_from(back, "Gamma"));
  ASSERT_TRUE(engine.poll_state(test::other_connected));
  auto again = back.next_of<protocol::ClipContent>(60s);
  ASSERT_TRUE(again) << "the copy was not sent again";
  EXPECT_TRUE(text_of(again) == copied);
  engine.shutdown();
}

}  // namespace
}  // namespace quolla::engine
