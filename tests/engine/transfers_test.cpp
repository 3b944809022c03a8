// File transfers between engines on loopback: offers, answers, progress, the ends from either
// side, and copied files following the clipboard. A raw peer plays a computer that sends what an
// engine never would.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <set>

#include <asio/post.hpp>

#include "engine/raw_peer.hpp"
#include "quolla-core/engine/transfers.hpp"
#include "quolla-core/files/temp_folder.hpp"
#include "quolla-core/sys/path_text.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/log_capture.hpp"
#include "support/manual_clock.hpp"
#include "support/pool_hold.hpp"
#include "support/ticks.hpp"

namespace quolla::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using protocol::OfferFile;
using protocol::WireMsg;
using test::EngineFixture;
using test::eventually;
using test::RawPeer;

void write_bytes(const fs::path& p, std::size_t size) {
  std::ofstream out(p, std::ios::binary);
  for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + i / 251));
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every regular file under a folder, partial files included.
std::vector<fs::path> files_under(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) out.push_back(it->path());
  return out;
}

const TransferView* only_transfer(const AppState& s) { return s.transfers.size() == 1 ? &s.transfers[0] : nullptr; }

std::function<bool(const AppState&)> transfer_in(TransferState state) {
  return [state](const AppState& s) {
    auto* t = only_transfer(s);
    return t && t->state == state;
  };
}

bool has_toast(EngineFixture& f, const std::string& kind, const std::string& title) {
  return f
      .wait_for_event([&](const UiEvent& e) {
        auto* t = std::get_if<ui::Toast>(&e);
        return t && t->kind == kind && t->title == title;
      })
      .has_value();
}

// Two paired engines, each with its own receive folder, and files to send from A.
struct Pair {
  EngineFixture a, b;
  fs::path outbox = a.dir / "outbox", inbox = b.dir / "inbox";

  Pair() {
    fs::create_directories(outbox);
    a.settings.general.device_name = "Alpha";
    b.settings.general.device_name = "Beta";
    a.settings.files.save_dir = (a.dir / "inbox").string();
    b.settings.files.save_dir = inbox.string();
  }
  void start() { ASSERT_TRUE(test::start_paired(a, b)); }
  std::string b_id() { return test::other(*a.run(a.handle().request_state()))->id; }
  std::string a_id() { return test::other(*b.run(b.handle().request_state()))->id; }
  void send(std::vector<std::string> names) {
    std::vector<std::string> paths;
    for (auto& n : names) paths.push_back((outbox / n).string());
    a.handle().send_command(cmd::SendFiles{b_id(), std::move(paths)});
  }
  // A file big enough to be caught in flight at the rate limit of 1 MB/s.
  void send_slowly() {
    a.settings.files.bandwidth_limit_mbps = 1;
    write_bytes(outbox / "big.bin", 2'500'000);
    start();
    send({"big.bin"});
  }
  static std::string id_in(EngineFixture& f) { return only_transfer(*f.run(f.handle().request_state()))->id; }
};

TEST(Transfers, SentFilesArriveWhileBothSidesShowProgressAndSpeed) {
  Pair p;
  p.a.settings.files.bandwidth_limit_mbps = 1;
  write_bytes(p.outbox / "big.bin", 2'500'000);
  fs::create_directories(p.outbox / "Album" / "empty");
  test::write_text(p.outbox / "Album" / "note.txt", "hello");
  p.start();
  p.send({"big.bin", "Album"});

  auto moving = [](const AppState& s) {
    auto* t = only_transfer(s);
    return t && t->state == TransferState::active && t->done_bytes > 0 && t->done_bytes < t->total_bytes &&
           t->bytes_per_sec > 0 && t->current_file;
  };
  auto a_moving = p.a.wait_for_state(moving);
  ASSERT_TRUE(a_moving);
  EXPECT_EQ(a_moving->transfers[0].direction, TransferDirection::send);
  EXPECT_EQ(a_moving->transfers[0].total_bytes, 2'500'005u);
  auto b_moving = p.b.wait_for_state(moving);
  ASSERT_TRUE(b_moving);
  EXPECT_EQ(b_moving->transfers[0].save_path, p.inbox.string());
  EXPECT_EQ(b_moving->transfers[0].file_count, 2u);

  ASSERT_TRUE(p.a.wait_for_state(transfer_in(TransferState::done), 20s));
  auto b_done = p.b.wait_for_state(transfer_in(TransferState::done), 20s);
  ASSERT_TRUE(b_done);
  EXPECT_EQ(b_done->transfers[0].done_bytes, 2'500'005u);
  EXPECT_TRUE(b_done->transfers[0].finished_at);
  EXPECT_EQ(read_all(p.inbox / "big.bin"), read_all(p.outbox / "big.bin"));
  EXPECT_EQ(read_all(p.inbox / "Album" / "note.txt"), "hello");
  EXPECT_TRUE(fs::is_directory(p.inbox / "Album" / "empty"));
  EXPECT_TRUE(has_toast(p.a, "success", "Sent to Beta"));
  EXPECT_TRUE(has_toast(p.b, "success", "Received from Alpha"));
}

#ifndef _WIN32  // a Windows folder holds no pipes
// A pipe or a socket in a folder has nothing to send, and opening a pipe would wait for a writer:
// they are left out and the rest arrives.
TEST(Transfers, AFolderHoldingAPipeAndASocketArrivesWithItsFiles) {
  Pair p;
  const auto folder = p.outbox / "Mixed";
  fs::create_directories(folder);
  test::write_text(folder / "one.txt", "one");
  test::write_text(folder / "two.txt", "two");
  ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto socket_path = (folder / "sock").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  p.start();
  p.send({"Mixed"});
  auto done = p.b.wait_for_state(transfer_in(TransferState::done));
  close(sock);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->transfers[0].file_count, 2u);
  EXPECT_EQ(read_all(p.inbox / "Mixed" / "one.txt"), "one");
  EXPECT_EQ(read_all(p.inbox / "Mixed" / "two.txt"), "two");
  std::vector<fs::path> arrived;
  for (const auto& entry : fs::directory_iterator(p.inbox / "Mixed")) arrived.push_back(entry.path().filename());
  std::sort(arrived.begin(), arrived.end());
  EXPECT_EQ(arrived, (std::vector<fs::path>{"one.txt", "two.txt"}));
}
#endif

TEST(Transfers, TheReceiverIsAskedWhenItDoesNotAcceptByItself) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepted" : "declined");
    Pair p;
    p.b.settings.files.auto_accept = false;
    test::write_text(p.outbox / "note.txt", "hello");
    p.start();
    p.send({"note.txt"});
    ASSERT_TRUE(p.b.wait_for_state(transfer_in(TransferState::awaiting)));
    EXPECT_TRUE(p.b.wait_for_event([](const UiEvent& e) { return std::holds_alternative<ui::ShowWindow>(e); }));
    EXPECT_TRUE(p.b.wait_for_event([](const UiEvent& e) {
      auto* n = std::get_if<ui::Notify>(&e);
      return n && n->title == "Alpha wants to send you files" && n->body == "1 item(s) \u00b7 5 B";
    }));
    ASSERT_TRUE(p.a.wait_for_state(transfer_in(TransferState::awaiting)));

    p.b.handle().send_command(cmd::AnswerTransfer{"+" + Pair::id_in(p.b), accept});
    const auto outcome = accept ? TransferState::done : TransferState::declined;
    EXPECT_TRUE(p.a.wait_for_state(transfer_in(outcome)));
    EXPECT_TRUE(p.b.wait_for_state(transfer_in(outcome)));
    EXPECT_EQ(fs::exists(p.inbox / "note.txt"), accept);
  }
}

TEST(Transfers, SendingToAComputerThatIsNotConnectedOnlySaysSo) {
  EngineFixture a;
  a.settings.general.device_name = "Alpha";
  RawPeer absent;
  a.trust(absent.public_key(), "Gamma", std::nullopt);
  ASSERT_TRUE(a.start());
  a.handle().send_command(cmd::SendFiles{absent.id(), {(a.dir / "x").string()}});
  EXPECT_TRUE(has_toast(a, "warn", "Gamma isn't connected"));
  EXPECT_TRUE(a.run(a.handle().request_state())->transfers.empty());
}

TEST(Transfers, EitherSideEndsATransferAtTheOfferOrMidStreamWithNothingLeftBehind) {
  struct Case {
    const char* name;
    bool by_sender;
    bool mid_stream;
    TransferState sender_sees;
  };
  for (const Case c : {Case{"sender, at the offer", true, false, TransferState::cancelled},
                       Case{"receiver, at the offer", false, false, TransferState::declined},
                       Case{"sender, mid-stream", true, true, TransferState::cancelled},
                       Case{"receiver, mid-stream", false, true, TransferState::cancelled}}) {
    SCOPED_TRACE(c.name);
    Pair p;
    p.b.settings.files.auto_accept = c.mid_stream;
    p.send_slowly();
    const auto stage = c.mid_stream ? TransferState::active : TransferState::awaiting;
    ASSERT_TRUE(p.b.wait_for_state([&](const AppState& s) {
      auto* t = only_transfer(s);
      return t && t->state == stage && (!c.mid_stream || t->done_bytes > 0);
    }));
    auto& who = c.by_sender ? p.a : p.b;
    who.handle().send_command(cmd::CancelTransfer{Pair::id_in(who)});
    EXPECT_TRUE(p.a.wait_for_state(transfer_in(c.sender_sees)));
    auto b_end = p.b.wait_for_state(transfer_in(TransferState::cancelled));
    ASSERT_TRUE(b_end);
    EXPECT_FALSE(b_end->transfers[0].error);
    EXPECT_TRUE(eventually([&] { return files_under(p.inbox).empty(); }));
  }
}

TEST(Transfers, ALostConnectionFailsBothSides) {
  for (bool new_identity : {false, true}) {
    SCOPED_TRACE(new_identity ? "the sender makes a new identity" : "the sender turns the peer off");
    Pair p;
    p.send_slowly();
    ASSERT_TRUE(p.b.wait_for_state([](const AppState& s) {
      auto* t = only_transfer(s);
      return t && t->done_bytes > 0;
    }));
    if (new_identity) p.a.handle().send_command(cmd::RegenerateIdentity{});
    else p.a.handle().send_command(cmd::SetPeerEnabled{p.b_id(), false});
    for (auto* f : {&p.a, &p.b}) {
      auto end = f->wait_for_state(transfer_in(TransferState::failed));
      ASSERT_TRUE(end);
      EXPECT_EQ(end->transfers[0].error, "The connection was lost.");
    }
    EXPECT_TRUE(eventually([&] { return files_under(p.inbox).empty(); }));
  }
}

TEST(Transfers, ClearingKeepsWhatIsStillUnderWay) {
  Pair p;
  p.b.settings.files.auto_accept = false;
  test::write_text(p.outbox / "one.txt", "1");
  test::write_text(p.outbox / "two.txt", "2");
  p.start();
  p.send({"one.txt"});
  ASSERT_TRUE(p.a.wait_for_state(transfer_in(TransferState::awaiting)));
  p.a.handle().send_command(cmd::CancelTransfer{Pair::id_in(p.a)});
  ASSERT_TRUE(p.a.wait_for_state(transfer_in(TransferState::cancelled)));
  p.send({"two.txt"});
  // The second is offered once a blocking thread has listed its file; until then it is pending.
  ASSERT_TRUE(p.a.wait_for_state([](const AppState& s) {
    return s.transfers.size() == 2 &&
           std::ranges::any_of(s.transfers, [](const TransferView& t) { return t.state == TransferState::awaiting; });
  }));
  // Ids the page sends that name nothing change nothing.
  for (std::string bad : {"", "x1", "-1", "99999999999999999999999"})
    p.a.handle().send_command(cmd::CancelTransfer{bad});
  p.a.handle().send_command(cmd::ClearTransfers{});
  auto left = p.a.poll_state([](const AppState& s) { return s.transfers.size() == 1; });
  ASSERT_TRUE(left);
  EXPECT_EQ(left->transfers[0].state, TransferState::awaiting);
  EXPECT_EQ(left->transfers[0].files[0].name, "two.txt");
}

// An engine that trusts the raw peer, greeted by it, with its own receive folder.
struct WithRawPeer {
  EngineFixture engine;
  RawPeer peer;
  fs::path inbox = engine.dir / "inbox";

  WithRawPeer() {
    engine.allow_discovery = false;
    engine.settings.general.device_name = "Alpha";
    engine.settings.files.save_dir = inbox.string();
    engine.trust(peer.public_key(), "Gamma", std::nullopt);
  }
  void start() {
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(peer.connect(engine.handle().port()));
    peer.send(test::hello_from(peer, "Gamma"));
    round_trip(1);
  }
  // Waits until the engine handled everything the peer sent before: a Ping is answered in order.
  void round_trip(std::uint64_t marker) {
    peer.send(protocol::Ping{marker});
    ASSERT_TRUE(peer.next([&](const WireMsg& m) {
      auto* p = std::get_if<protocol::Pong>(&m);
      return p && p->time_ms == marker;
    }));
  }
  AppState state() { return *engine.run(engine.handle().request_state()); }
  // The engine sends the peer a file "a.txt" holding `content`; the Offer the peer receives.
  std::optional<protocol::Offer> send_file(const std::string& content) {
    test::write_text(engine.dir / "a.txt", content);
    engine.handle().send_command(cmd::SendFiles{peer.id(), {(engine.dir / "a.txt").string()}});
    return peer.next_of<protocol::Offer>();
  }
  // The same, and the peer accepts it.
  std::optional<protocol::Offer> send_file_accepted(const std::string& content) {
    auto sent = send_file(content);
    if (sent) peer.send(protocol::Answer{sent->id, true});
    return sent;
  }
  // Waits up to `limit` for what `wait` looks for, five seconds at a time, the peer sending a Ping
  // in between. The peer answers no heartbeat, and the engine drops a peer silent for longer than
  // its time-out (a minute at most), which judging offers of megabytes of names can outlast on a
  // loaded machine.
  template <class Wait> auto speaking(std::chrono::milliseconds limit, Wait wait) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto found = wait(std::min<std::chrono::milliseconds>(limit, 5s));
      if (found || std::chrono::steady_clock::now() >= deadline) return found;
      peer.send(protocol::Ping{0});
    }
  }
  std::optional<protocol::Cancel> cancel_for(std::uint64_t id, std::chrono::milliseconds limit = 5s) {
    auto m = speaking(limit, [&](std::chrono::milliseconds slice) {
      return peer.next(
          [&](const WireMsg& w) {
            auto* c = std::get_if<protocol::Cancel>(&w);
            return c && c->id == id;
          },
          slice);
    });
    if (!m) return std::nullopt;
    return std::get<protocol::Cancel>(*m);
  }
};

protocol::Offer offer(std::uint64_t id, std::vector<OfferFile> files,
                      protocol::TransferKind kind = protocol::TransferKind::files) {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  return {id, kind, std::move(files), total};
}

TEST(Transfers, OffersThatCannotBeTakenAreRefusedAndWriteNothing) {
  constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
  struct Case {
    const char* name;
    protocol::Offer offer;
    std::string reason;  // the start of the Cancel's reason
    bool recorded;
  };
  auto wrong_total = offer(1, {{"a.txt", 5, 0, false}});
  wrong_total.total = 6;
  // No bytes, but a block of the disk each.
  std::vector<OfferFile> empty_folders;
  for (int i = 0; i < 300; ++i) empty_folders.push_back({"empty " + std::to_string(i), 0, 0, true});
  const Case cases[] = {
      {"a total that is not the sum", wrong_total, "invalid offer", false},
      {"more than a tebibyte", offer(2, {{"a", kTiB, 0, false}, {"b", 1, 0, false}}), "invalid offer", false},
      {"a name that climbs out", offer(3, {{"../evil.txt", 5, 0, false}}), "unsafe file names", false},
      {"two names for one place", offer(4, {{"a.txt", 1, 0, false}, {"a.txt", 1, 0, false}}), "invalid offer", false},
      {"copied files over this computer's limit",
       offer(5, {{"a.bin", 2 << 20, 0, false}}, protocol::TransferKind::clipboard),
       "Copied files over 1 MB aren't taken from the clipboard on Alpha.", false},
      {"copied folders over this computer's limit on the disk",
       offer(7, empty_folders, protocol::TransferKind::clipboard),
       "Copied files over 1 MB aren't taken from the clipboard on Alpha.", false},
      {"more than the disk holds", offer(6, {{"huge.bin", kTiB, 0, false}}), "Couldn't save to ", true},
  };
  WithRawPeer w;
  w.engine.settings.clipboard.max_files_mb = 1;
  w.start();
  std::size_t records = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.peer.send(c.offer);
    auto cancel = w.cancel_for(c.offer.id);
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->reason.starts_with(c.reason)) << cancel->reason;
    records += c.recorded;
    auto s = w.state();
    EXPECT_EQ(s.transfers.size(), records);
    if (c.recorded) {
      EXPECT_EQ(s.transfers[0].state, TransferState::failed);
      EXPECT_EQ(s.transfers[0].error, cancel->reason);
      EXPECT_NE(cancel->reason.find("needed"), std::string::npos) << cancel->reason;
    }
    EXPECT_TRUE(files_under(w.inbox).empty());
  }
}

TEST(Transfers, ARunningTransferEndsCleanlyAtItsLastChunk) {
  for (bool by_peer : {false, true}) {
    SCOPED_TRACE(by_peer ? "the sender cancels" : "the receiver cancels");
    WithRawPeer w;
    w.start();
    w.peer.send(offer(7, {{"a.bin", 100'000, 0, false}, {"b.txt", 3, 0, false}}));
    ASSERT_TRUE(w.peer.next_of<protocol::Answer>());
    w.peer.send(protocol::Chunk{7, 0, protocol::Bytes(100'000, 1)});
    w.peer.send(protocol::Chunk{7, 1, protocol::Bytes(3, 2)});
    // The first file is complete and in place once data for the second arrived. (A Ping would
    // not do to wait on: small messages may overtake chunks.)
    ASSERT_TRUE(eventually([&] { return fs::exists(w.inbox / "a.bin"); }));
    if (by_peer) {
      w.peer.send(protocol::Cancel{7, "cancelled"});
    } else {
      w.engine.handle().send_command(cmd::CancelTransfer{w.state().transfers[0].id});
      auto cancel = w.cancel_for(7);
      ASSERT_TRUE(cancel);
      EXPECT_EQ(cancel->reason, "cancelled");
    }
    EXPECT_TRUE(w.engine.wait_for_state(transfer_in(TransferState::cancelled)));
    // What comes after the end is dropped; the next offer, behind it in order, tells when.
    w.peer.send(protocol::Chunk{7, 1, protocol::Bytes(1, 2)});
    w.peer.send(protocol::FilesDone{7});
    w.peer.send(offer(8, {{"../x", 1, 0, false}}));
    ASSERT_TRUE(w.cancel_for(8));
    EXPECT_EQ(only_transfer(w.state())->state, TransferState::cancelled);
    // The file that was complete stays; the one still open goes with its partial file.
    EXPECT_TRUE(eventually([&] { return files_under(w.inbox) == std::vector<fs::path>{w.inbox / "a.bin"}; }));
  }
}

TEST(Transfers, ACancelThatOvertakesItsOfferLeavesNothingWaiting) {
  WithRawPeer w;
  w.start();
  w.peer.send(protocol::Cancel{9, "cancelled"});
  w.peer.send(offer(9, {{"a.txt", 1, 0, false}}));
  // Offers keep their order, so once the next one is answered the first was taken up.
  w.peer.send(offer(10, {{"b.txt", 1, 0, false}}));
  auto answer = w.peer.next_of<protocol::Answer>();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, 10u);
  EXPECT_EQ(w.state().transfers.size(), 1u);
}

TEST(Transfers, AnAcceptForATransferThatEndedIsAnsweredWithCancel) {
  WithRawPeer w;
  w.start();
  auto sent = w.send_file("hello");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->files, (std::vector<OfferFile>{{"a.txt", 5, sent->files[0].modified, false}}));
  w.engine.handle().send_command(cmd::CancelTransfer{std::to_string(sent->id)});
  ASSERT_TRUE(w.cancel_for(sent->id));
  w.peer.send(protocol::Answer{sent->id, true});
  auto again = w.cancel_for(sent->id);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->reason, "cancelled");
  EXPECT_EQ(only_transfer(w.state())->state, TransferState::cancelled);
}

// A send is delivered only once the peer has read all of it, which the Pong to the Ping behind
// FilesDone proves. A link lost before that fails the send here too; no other Pong stands in
// for that one, and it is no heartbeat: it gives no round trip.
TEST(Transfers, ASendIsDeliveredOnlyOnceThePeerHasReadAllOfIt) {
  for (bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "the peer answers" : "the link goes first");
    WithRawPeer w;
    w.engine.clock = std::make_shared<test::ManualClock>();  // no heartbeat Pings
    w.start();
    auto sent = w.send_file_accepted("hello");
    ASSERT_TRUE(sent);
    ASSERT_TRUE(w.peer.next_of<protocol::FilesDone>());
    // Every byte has left and the send worker has ended.
    auto all_sent = w.engine.poll_state([](const AppState& s) {
      auto* t = only_transfer(s);
      return t && t->done_bytes == t->total_bytes && !t->current_file;
    });
    ASSERT_TRUE(all_sent);
    EXPECT_EQ(all_sent->transfers[0].state, TransferState::active);
    if (confirmed) {
      auto ping = w.peer.next_of<protocol::Ping>();
      ASSERT_TRUE(ping);
      w.peer.send(protocol::Pong{ping->time_ms ^ 1});
      w.round_trip(2);
      EXPECT_EQ(only_transfer(w.state())->state, TransferState::active);
      w.peer.send(protocol::Pong{ping->time_ms});
      EXPECT_TRUE(w.engine.poll_state(transfer_in(TransferState::done)));
      EXPECT_TRUE(has_toast(w.engine, "success", "Sent to Gamma"));
    } else {
      w.peer.hang_up();
      auto end = w.engine.poll_state(transfer_in(TransferState::failed));
      ASSERT_TRUE(end);
      EXPECT_EQ(end->transfers[0].error,
                "The connection was lost before the other computer confirmed it had everything. It may not have all "
                "of it.");
      for (const auto& event : w.engine.ui_events()) {
        auto* toast = std::get_if<ui::Toast>(&event);
        EXPECT_FALSE(toast && toast->title == "Sent to Gamma");
      }
    }
    const auto after = w.state();
    const auto* peer = test::find_peer(after, w.peer.id());
    ASSERT_TRUE(peer);
    EXPECT_FALSE(peer->rtt_ms);
  }
}

// The sender says "delivered" only once the receiver has saved everything: while the receiver's
// worker is held after the last chunk the send stays under way, and a receiver that ends there
// leaves it failed.
TEST(Transfers, ASendIsDoneOnlyOnceTheReceiverHasSavedIt) {
  for (bool receiver_ends : {false, true}) {
    SCOPED_TRACE(receiver_ends ? "the receiver ends" : "the receiver saves");
    Pair p;
    p.b.settings.files.auto_accept = false;
    write_bytes(p.outbox / "f.bin", 200'000);
    p.start();
    p.send({"f.bin"});
    ASSERT_TRUE(p.b.poll_state(transfer_in(TransferState::awaiting)));
    // Accepted with B's blocking threads held: its receive worker waits there.
    std::optional<test::PoolHold> hold(std::in_place, p.b.blocking(), 2);
    p.b.handle().send_command(cmd::AnswerTransfer{Pair::id_in(p.b), true});
    ASSERT_TRUE(p.a.poll_state([](const AppState& s) {
      auto* t = only_transfer(s);
      return t && t->done_bytes == t->total_bytes && !t->current_file;
    }));
    EXPECT_FALSE(p.a.poll_state(transfer_in(TransferState::done), 1s)) << "delivered before it was saved";
    if (receiver_ends) {
      p.b.shutdown();
      auto end = p.a.poll_state(transfer_in(TransferState::failed));
      ASSERT_TRUE(end);
      EXPECT_EQ(end->transfers[0].error,
                "The connection was lost before the other computer confirmed it had everything. It may not have all "
                "of it.");
      for (const auto& event : p.a.ui_events()) {
        auto* toast = std::get_if<ui::Toast>(&event);
        EXPECT_FALSE(toast && toast->title == "Sent to Beta");
      }
    } else {
      hold.reset();
      ASSERT_TRUE(p.a.poll_state(transfer_in(TransferState::done)));
      EXPECT_EQ(read_all(p.inbox / "f.bin"), read_all(p.outbox / "f.bin"));
      EXPECT_TRUE(has_toast(p.a, "success", "Sent to Beta"));
    }
  }
}

// The receiving side of the above: the Ping a sender queues behind FilesDone (its value's top bit
// set) is answered once the files before it are in place, and after the Cancel that says they
// could not be saved. Pings without that bit are heartbeats, answered at once.
TEST(Transfers, TheAnswerBehindTheLastDataComesOnceItIsSaved) {
  constexpr std::uint64_t kConfirming = (std::uint64_t{1} << 63) | 77;
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "all data came" : "the file came short");
    WithRawPeer w;
    w.start();
    w.peer.send(offer(50, {{"a.bin", 100'000, 0, false}}));
    ASSERT_TRUE(w.peer.next_of<protocol::Answer>());
    std::optional<test::PoolHold> hold(std::in_place, w.engine.blocking(), 2);
    // On the bulk queue, in the order a sender queues them.
    w.peer.send_bulk(protocol::Chunk{50, 0, protocol::Bytes(whole ? 100'000 : 99'999, 7)});
    w.peer.send_bulk(protocol::FilesDone{50});
    w.peer.send_bulk(protocol::Ping{kConfirming});
    w.peer.send_bulk(protocol::Ping{2});
    auto first = w.peer.next_of<protocol::Pong>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->time_ms, 2u) << "answered before the file was saved";
    hold.reset();
    auto next = [&] {
      return w.peer.next([](const WireMsg& m) {
        auto* pong = std::get_if<protocol::Pong>(&m);
        return std::holds_alternative<protocol::Cancel>(m) || (pong && pong->time_ms == kConfirming);
      });
    };
    auto answer = next();
    ASSERT_TRUE(answer);
    if (whole) {
      EXPECT_TRUE(std::holds_alternative<protocol::Pong>(*answer));
      EXPECT_EQ(files_under(w.inbox), std::vector<fs::path>{w.inbox / "a.bin"});
      EXPECT_EQ(read_all(w.inbox / "a.bin"), std::string(100'000, 7));
    } else {
      auto* cancel = std::get_if<protocol::Cancel>(&*answer);
      ASSERT_TRUE(cancel) << "answered before the failure was told";
      EXPECT_EQ(cancel->reason, "a.bin arrived incomplete");
      answer = next();
      ASSERT_TRUE(answer);
      EXPECT_TRUE(std::holds_alternative<protocol::Pong>(*answer));
    }
  }
}

TEST(Transfers, AFailureOnTheReceiverAfterTheSenderFinishedReachesTheSender) {
  WithRawPeer w;
  w.engine.clock = std::make_shared<test::ManualClock>();  // no heartbeat Pings
  w.start();
  auto sent = w.send_file_accepted("hello");
  ASSERT_TRUE(sent);
  auto chunk = w.peer.next_of<protocol::Chunk>();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(std::string(chunk->data.begin(), chunk->data.end()), "hello");
  ASSERT_TRUE(w.peer.next_of<protocol::FilesDone>());
  auto ping = w.peer.next_of<protocol::Ping>();
  ASSERT_TRUE(ping);
  w.peer.send(protocol::Pong{ping->time_ms});
  ASSERT_TRUE(w.engine.poll_state(transfer_in(TransferState::done)));
  w.peer.send(protocol::Cancel{sent->id, "a.txt: No space left on device (os error 28)"});
  EXPECT_TRUE(w.engine.wait_for_event([](const UiEvent& e) {
    auto* t = std::get_if<ui::Toast>(&e);
    return t && t->kind == "warn" && t->title == "Gamma couldn't save what you sent" &&
           t->body == "a.txt: No space left on device (os error 28)";
  }));
  // The record keeps the reason, and a peer repeating it raises no further toasts.
  w.peer.send(protocol::Cancel{sent->id, "again"});
  w.round_trip(2);
  const auto after = w.state();
  const auto* shown = only_transfer(after);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->state, TransferState::done);
  EXPECT_EQ(shown->error, "a.txt: No space left on device (os error 28)");
  auto events = w.engine.ui_events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const UiEvent& e) {
                            auto* t = std::get_if<ui::Toast>(&e);
                            return t && t->kind == "warn";
                          }),
            1);
}

TEST(Transfers, NamesAndReasonsFromAPeerAreShownCleanedAndCut) {
  WithRawPeer w;
  w.engine.settings.files.auto_accept = false;
  w.start();
  w.peer.send(offer(11, {{"Fo\x01to\x7f/a\tb.txt", 1, 0, false}}));
  auto s = w.engine.poll_state(transfer_in(TransferState::awaiting));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->transfers[0].files[0].name, "Fo_to_");
  // One line, whatever the peer put in it, of which 200 characters are kept.
  w.peer.send(protocol::Cancel{11, "No room\n\x1b[2K\x07" + std::string(300, 'x')});
  auto ended = w.engine.wait_for_state(transfer_in(TransferState::failed));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->transfers[0].error, "No room [2K" + std::string(189, 'x'));
}

TEST(Transfers, APeerCannotPileUpOffersWaitingForAnAnswer) {
  WithRawPeer w;
  w.engine.settings.files.auto_accept = false;
  w.start();
  for (std::uint64_t id = 100; id < 116; ++id) w.peer.send(offer(id, {{"a.txt", 1, 0, false}}));
  w.peer.send(offer(116, {{"a.txt", 1, 0, false}}));
  auto refused = w.cancel_for(116);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, "Too many transfers are waiting on Alpha.");
  // The refusal may come before the last of the sixteen have been read.
  EXPECT_TRUE(w.engine.poll_state([](const AppState& s) { return s.transfers.size() == 16; }));
  // An answered one makes room again.
  w.peer.send(protocol::Cancel{100, "cancelled"});
  w.round_trip(2);
  w.peer.send(offer(117, {{"a.txt", 1, 0, false}}));
  EXPECT_TRUE(w.engine.poll_state([](const AppState& s) { return s.transfers.size() == 17; }));
}

// Files of `names` bytes of names in all, 8 KiB each, each in a folder of its own 50 levels deep.
protocol::Offer offer_of_names(std::uint64_t id, std::size_t names) {
  std::vector<OfferFile> files(names / 8192, OfferFile{"", 0, 0, false});
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto& name = files[i].path;
    name = std::to_string(i);
    while (name.size() < 8192) name += "/" + std::string(160, 'x');
    name.resize(8192, 'y');
  }
  if (names % 8192 != 0) files.back().path.append(names % 8192, 'y');
  return offer(id, std::move(files));
}

// Names are judged in time and memory that grow with their size: a name thousands of levels
// deep or names of too many bytes are refused at once, and the engine answers meanwhile.
TEST(Transfers, OffersOfTooDeepOrTooLongNamesAreRefusedAtOnce) {
  std::string deep;  // 16 KB
  for (int i = 0; i < 8000; ++i) deep += "a/";
  WithRawPeer w;
  w.engine.settings.files.auto_accept = false;
  // Megabytes of offers take a while to arrive on a loaded machine under the sanitizers.
  w.engine.settings.network.heartbeat_timeout_secs = 60;
  w.start();
  w.peer.send(offer(20, {{deep + "x.txt", 1, 0, false}}));
  auto cancel = w.cancel_for(20);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->reason, "invalid offer");
  w.peer.send_bulk(offer_of_names(21, (16 << 20) + 1));
  cancel = w.cancel_for(21, 120s);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->reason, "invalid offer");
  EXPECT_TRUE(w.state().transfers.empty());
  // Just within both bounds.
  std::string within = "d";
  for (int i = 1; i < 64; ++i) within += "/d";
  w.peer.send(offer(22, {{within, 1, 0, false}}));
  EXPECT_TRUE(w.engine.poll_state(transfer_in(TransferState::awaiting)));
}

// An offer's names are read off the engine's turn: while the blocking threads are all busy, the
// engine answers the peer and the page, and takes the offer up once they are free.
TEST(Transfers, AnOffersNamesAreReadOffTheEnginesTurn) {
  WithRawPeer w;
  w.engine.settings.files.auto_accept = false;
  w.start();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> held{0};
  for (int i = 0; i < 2; ++i)
    asio::post(w.engine.blocking(), [&, released] {
      ++held;
      released.wait();
    });
  ASSERT_TRUE(test::eventually([&] { return held == 2; }, 10s));
  w.peer.send(offer(23, {{"a.txt", 1, 0, false}}));
  w.round_trip(2);
  EXPECT_TRUE(w.state().transfers.empty());
  release.set_value();
  EXPECT_TRUE(w.engine.poll_state(transfer_in(TransferState::awaiting)));
}

// Offers waiting from one peer are bounded by what their entries hold, not only by their number;
// one that ends gives its room back.
TEST(Transfers, APeerCannotPileUpLargeOffers) {
  WithRawPeer w;
  w.engine.settings.files.auto_accept = false;
  // The longest the engine allows: the peer speaks only between the test's waits.
  w.engine.settings.network.heartbeat_timeout_secs = 60;
  w.start();
  for (std::uint64_t id = 30; id < 34; ++id) w.peer.send_bulk(offer_of_names(id, 15 << 20));
  w.peer.send_bulk(offer_of_names(34, 15 << 20));
  // Each offer's 15 MiB of names are read and judged in turn: seconds each under the sanitizers on
  // two busy cores.
  auto refused = w.cancel_for(34, 180s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, "Too many transfers are waiting on Alpha.");
  // The four taken may still be being read.
  EXPECT_TRUE(w.speaking(180s, [&](std::chrono::milliseconds slice) {
    return w.engine.poll_state([](const AppState& s) { return s.transfers.size() == 4; }, slice);
  }));
  w.peer.send(protocol::Cancel{30, "cancelled"});
  w.peer.send_bulk(offer_of_names(35, 15 << 20));
  EXPECT_TRUE(w.speaking(60s, [&](std::chrono::milliseconds slice) {
    return w.engine.poll_state(
        [](const AppState& s) { return s.transfers.size() == 5 && s.transfers[0].state == TransferState::awaiting; },
        slice);
  }));
}

// A receive removes no file it did not make: not the user's own file that only looks like a
// partial one, nor an offered entry with such a name, which both keep their content.
TEST(Transfers, OnlyPartialFilesThisComputerMadeAreRemoved) {
  WithRawPeer w;
  fs::create_directories(w.inbox);
  test::write_text(w.inbox / "victim.txt.quollapart", "mine");
  w.start();
  const std::vector<OfferFile> files{{"x.bin.quollapart", 3, 0, false},
                                     {"x.bin", 3, 0, false},
                                     {"victim.txt", 3, 0, false}};
  w.peer.send(offer(40, files));
  ASSERT_TRUE(w.peer.next_of<protocol::Answer>());
  for (std::uint32_t i = 0; i < files.size(); ++i)
    w.peer.send(protocol::Chunk{40, i, protocol::Bytes{'a', 'b', static_cast<std::uint8_t>('0' + i)}});
  w.peer.send(protocol::FilesDone{40});
  ASSERT_TRUE(w.engine.wait_for_state(transfer_in(TransferState::done)));
  EXPECT_EQ(read_all(w.inbox / "x.bin.quollapart"), "ab0");
  EXPECT_EQ(read_all(w.inbox / "x.bin"), "ab1");
  EXPECT_EQ(read_all(w.inbox / "victim.txt"), "ab2");
  EXPECT_EQ(read_all(w.inbox / "victim.txt.quollapart"), "mine");
  EXPECT_EQ(files_under(w.inbox).size(), 4u);
}

// A name of many-byte characters is cut between characters to fit the file system, not refused.
TEST(Transfers, ANameOfWideCharactersIsCutToFit) {
  std::string euros;  // 100 characters, 300 bytes
  for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";
  WithRawPeer w;
  w.start();
  w.peer.send(offer(41, {{euros, 3, 0, false}}));
  ASSERT_TRUE(w.peer.next_of<protocol::Answer>());
  w.peer.send(protocol::Chunk{41, 0, protocol::Bytes{'a', 'b', 'c'}});
  w.peer.send(protocol::FilesDone{41});
  ASSERT_TRUE(w.engine.wait_for_state(transfer_in(TransferState::done)));
  EXPECT_EQ(read_all(w.inbox / sys::utf8_path(euros.substr(0, 77 * 3))), "abc");
}

// Offering and cancelling in a loop fills neither the desktop with windows and notifications nor
// the page with toasts: each transfer is listed, the desktop hears of them now and then.
TEST(Transfers, APeerOfferingAndCancellingInALoopIsAnnouncedNowAndThen) {
  WithRawPeer w;
  w.engine.settings.files.auto_accept = false;
  w.start();
  const auto began = std::chrono::steady_clock::now();
  for (std::uint64_t n = 1; n <= 20; ++n) {
    w.peer.send(offer(100 + n, {{"a.txt", 1, 0, false}}));
    ASSERT_TRUE(w.engine.poll_state([&](const AppState& s) { return s.transfers.size() == n; }));
    w.peer.send(protocol::Cancel{100 + n, "cancelled"});
  }
  w.round_trip(2);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const auto allowed = 1 + static_cast<std::size_t>(seconds / 3.0);
  std::size_t windows = 0, notifications = 0;
  for (const auto& event : w.engine.ui_events()) {
    windows += std::holds_alternative<ui::ShowWindow>(event);
    notifications += std::holds_alternative<ui::Notify>(event);
  }
  EXPECT_GE(windows, 1u);
  EXPECT_LE(windows, allowed);
  EXPECT_LE(notifications, allowed);
}

// Offers that come while the desktop heard of this computer's last one only moments ago are held
// and told when the interval ends: none goes untold, and a flood is told once with its count.
TEST(Transfers, OffersCloseTogetherAreAllToldAndAFloodOnceAnInterval) {
  auto clock = std::make_shared<test::ManualClock>();
  WithRawPeer w;
  w.engine.clock = clock;
  w.engine.settings.files.auto_accept = false;
  w.start();
  test::Ticks ticks(clock);
  auto notices = [&] {
    std::vector<std::string> out;  // the notifications so far, each after the window it raised
    for (const auto& event : w.engine.ui_events()) {
      if (std::holds_alternative<ui::ShowWindow>(event)) out.push_back("window");
      if (auto* n = std::get_if<ui::Notify>(&event)) out.push_back(n->title + " | " + n->body);
    }
    return out;
  };
  auto told = [&](std::size_t n) { return eventually([&] { return notices().size() == n; }); };
  const std::string one = "Gamma wants to send you files | ";

  w.peer.send(offer(1, {{"a.txt", 5, 0, false}}));
  ASSERT_TRUE(told(2));
  ASSERT_TRUE(ticks.run(20));  // a second later
  w.peer.send(offer(2, {{"b.txt", 7, 0, false}}));
  ASSERT_TRUE(eventually([&] { return w.state().transfers.size() == 2u; }));
  EXPECT_EQ(notices().size(), 2u);
  ASSERT_TRUE(ticks.run(40));  // three seconds after the first was told
  ASSERT_TRUE(told(4));

  // A hundred more: the first fourteen fit beside the two waiting; the rest are refused.
  for (std::uint64_t id = 100; id < 200; ++id) w.peer.send(offer(id, {{"c.txt", 1, 0, false}}));
  // Each offer's names are read on a blocking thread before it waits (and may be told): all
  // fourteen are read before the clock moves on.
  ASSERT_TRUE(eventually([&] { return w.state().transfers.size() == 16u; }));
  ASSERT_TRUE(ticks.run(59));
  EXPECT_EQ(notices().size(), 4u);
  ASSERT_TRUE(ticks.run(1));
  ASSERT_TRUE(told(6));
  ASSERT_TRUE(ticks.run(120));
  // Room for one more, offered long after the last notice: told at once.
  w.peer.send(protocol::Cancel{1, "cancelled"});
  w.peer.send(offer(300, {{"d.txt", 2, 0, false}}));
  ASSERT_TRUE(told(8));
  EXPECT_EQ(notices(),
            (std::vector<std::string>{"window", one + "1 item(s) \u00b7 5 B", "window", one + "1 item(s) \u00b7 7 B",
                                      "window", "14 offers from Gamma are waiting | 14 item(s) \u00b7 14 B", "window",
                                      one + "1 item(s) \u00b7 2 B"}));
  EXPECT_EQ(w.state().transfers.size(), 17u);
}

// Files a peer copies stay on this computer while its clipboard holds them, the copy before them
// only until the next arrives, and a peer has at most one copy arriving at a time: it cannot fill
// the disk with copies nobody can paste.
TEST(Transfers, CopiedFilesFromAPeerAreKeptOnlyWhileTheClipboardHoldsThem) {
  WithRawPeer w;
  w.start();
  auto offer_copy = [&](std::uint64_t id, std::uint64_t size) {
    w.peer.send(offer(id, {{"copied.bin", size, 0, false}}, protocol::TransferKind::clipboard));
  };
  // The folder the engine receives an accepted copy in.
  auto accepted = [&](std::uint64_t id) -> fs::path {
    auto answer = w.peer.next([&](const WireMsg& m) {
      auto* a = std::get_if<protocol::Answer>(&m);
      return a && a->id == id;
    });
    EXPECT_TRUE(answer && std::get<protocol::Answer>(*answer).accept);
    auto s = w.state();
    return s.transfers.empty() ? fs::path() : fs::path(s.transfers[0].save_path.value_or(""));
  };
  auto copy = [&](std::uint64_t id, std::uint64_t size) {
    offer_copy(id, size);
    return accepted(id);
  };
  auto deliver = [&](std::uint64_t id, std::size_t size) {
    w.peer.send(protocol::Chunk{id, 0, protocol::Bytes(size, 7)});
    w.peer.send(protocol::FilesDone{id});
  };
  auto on_clipboard = [&](const fs::path& folder) {
    return eventually([&] {
      auto files = w.engine.clipboard->contents().files;
      return files.size() == 1 && fs::path(files[0]) == folder / "copied.bin";
    });
  };
  auto gone = [](const fs::path& folder) { return eventually([&] { return !fs::exists(folder); }); };

  const auto first = copy(1, 3);
  deliver(1, 3);
  ASSERT_TRUE(on_clipboard(first));
  const auto second = copy(2, 4);
  deliver(2, 4);
  ASSERT_TRUE(on_clipboard(second));
  EXPECT_TRUE(fs::exists(first / "copied.bin"));

  // A newer copy replaces one still arriving; neither leaves anything behind.
  const auto partial = copy(3, 10);
  w.peer.send(protocol::Chunk{3, 0, protocol::Bytes(5, 7)});
  offer_copy(4, 10);
  auto replaced = w.cancel_for(3);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->reason, "cancelled");
  const auto replacing = accepted(4);
  EXPECT_TRUE(gone(partial));
  w.peer.send(protocol::Cancel{4, "peer gave up"});
  EXPECT_TRUE(gone(replacing));
  EXPECT_TRUE(fs::exists(second / "copied.bin"));

  // The next copy: the one before it stays, any older one goes.
  const auto third = copy(5, 2);
  deliver(5, 2);
  ASSERT_TRUE(on_clipboard(third));
  EXPECT_TRUE(gone(first));
  EXPECT_TRUE(fs::exists(second / "copied.bin"));
}

// An engine that a raw peer copies files onto, with a clipboard folder of the test's own.
struct Copier : WithRawPeer {
  fs::path folder = engine.dir / "cache" / "quolla" / "Quolla Clipboard";

  void start() {
    engine.clipboard_folder = folder;
    WithRawPeer::start();
  }
  void offer_copy(std::uint64_t id, std::vector<OfferFile> files) {
    peer.send(offer(id, std::move(files), protocol::TransferKind::clipboard));
  }
  // Waits for the engine to take the copy; the folder it receives it in.
  fs::path accepted(std::uint64_t id) {
    auto answer = peer.next([&](const WireMsg& m) {
      auto* a = std::get_if<protocol::Answer>(&m);
      return a && a->id == id;
    });
    EXPECT_TRUE(answer && std::get<protocol::Answer>(*answer).accept) << id;
    return folder / state().transfers.at(0).id;
  }
  // Sends a file's data in chunks.
  void send_data(std::uint64_t id, std::uint32_t file, std::size_t size) {
    for (std::size_t sent = 0; sent < size; sent += files::kChunkSize)
      peer.send(protocol::Chunk{id, file, protocol::Bytes(std::min(files::kChunkSize, size - sent), 7)});
  }
  // One file "copied.bin" of `size` bytes, taken, sent whole and put on the clipboard; its folder.
  fs::path land(std::uint64_t id, std::size_t size) {
    offer_copy(id, {{"copied.bin", size, 0, false}});
    auto at = accepted(id);
    send_data(id, 0, size);
    peer.send(protocol::FilesDone{id});
    EXPECT_TRUE(eventually([&] {
      auto files = engine.clipboard->contents().files;
      return files.size() == 1 && fs::path(files[0]) == at / "copied.bin";
    }));
    return at;
  }
  // The names in the clipboard folder.
  std::set<std::string> on_disk() const {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      out.insert(it->path().filename().string());
    return out;
  }
};

// The issue's own words: a linked clipboard folder must never lead the clean-up elsewhere.
TEST(Transfers, ALinkedClipboardFolderIsRefusedAndWhatItLeadsToStays) {
  test::TempDir projects;
  Copier w;
  fs::create_directories(w.folder.parent_path());
  if (!test::make_link(projects.path(), w.folder)) GTEST_SKIP() << "wine makes no links";
  fs::create_directories(projects / "2023");
  test::write_text(projects / "2023" / "main.c", "int main;");
  fs::last_write_time(projects / "2023", fs::file_time_type::clock::now() - std::chrono::hours(72));
  test::LogCapture log;
  w.start();
  EXPECT_TRUE(eventually([&] {
    return log.contains("files copied on other computers can't be received: " + w.folder.string() +
                        " is not a folder of this user");
  }));
  EXPECT_TRUE(fs::exists(projects / "2023" / "main.c"));

  // Copies from the peer are refused; the rest works.
  w.offer_copy(1, {{"copied.bin", 3, 0, false}});
  auto refused = w.cancel_for(1);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, "Couldn't save to " + (w.folder / w.state().transfers.at(0).id).string() + ": " +
                                 w.folder.string() + " is not a folder of this user");
  w.peer.send(protocol::ClipContent{{protocol::Text{"words"}}});
  EXPECT_TRUE(eventually([&] { return w.engine.clipboard->contents().text == "words"; }));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(projects.path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{projects / "2023"});
  EXPECT_TRUE(fs::exists(projects / "2023" / "main.c"));
}

// A copy whose transfer ends here as its data is done (the peer cancels it, or a newer copy
// replaces it) never reaches the clipboard, and nothing of it stays; nor does a copy refused
// for want of space. What stays is the copy on the clipboard: with a limit of one copy, only it.
TEST(Transfers, CopiesEndedAsTheyFinishLeaveNothingBehind) {
  Copier w;
  w.engine.settings.clipboard.max_files_mb = 1;
  w.start();
  constexpr std::size_t kSize = 1 << 20;
  for (std::uint64_t round = 0; round < 20; ++round) {
    const std::uint64_t id = 100 + round;
    w.offer_copy(id, {{"copied.bin", kSize, 0, false}});
    w.accepted(id);
    w.send_data(id, 0, kSize);
    w.peer.send(protocol::FilesDone{id});
    // Even rounds: the peer's Cancel crosses its FilesDone; odd ones: the next round's offer
    // replaces it.
    if (round % 2 == 0) w.peer.send(protocol::Cancel{id, "cancelled"});
  }
  ASSERT_TRUE(w.engine.poll_state([](const AppState& s) {
    return std::all_of(s.transfers.begin(), s.transfers.end(),
                       [](const TransferView& t) { return t.state >= TransferState::done; });
  }));
  EXPECT_TRUE(eventually([&] {
    auto files = w.engine.clipboard->contents().files;
    std::set<std::string> pasted;
    if (!files.empty()) pasted.insert(fs::path(files[0]).parent_path().filename().string());
    return w.on_disk() == pasted;
  })) << w.on_disk().size()
      << " left";
}

TEST(Transfers, ACopyRefusedForSpaceLeavesNoFolder) {
  Copier w;
  w.engine.settings.clipboard.max_files_mb = 0xffff'ffff;
  constexpr std::uint64_t kSize = 900ull << 30;  // within what an offer may hold
  fs::create_directories(w.folder);
  if (fs::space(w.folder).available >= kSize) GTEST_SKIP() << "this disk has room for it";
  w.start();
  w.offer_copy(1, {{"copied.bin", kSize, 0, false}});
  auto refused = w.cancel_for(1);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->reason.find(" needed, "), std::string::npos) << refused->reason;
  EXPECT_TRUE(eventually([&] { return w.on_disk().empty(); }));
}

// Copies that an earlier run left go when the engine starts again, whole, unless the clipboard
// still names them (a clipboard manager took its content over, or the system clipboard outlived
// the program): the folder holds nothing else of the program's. What the user put there stays,
// as does a copy that a run still going holds.
TEST(Transfers, CopiesFromAnEarlierRunGoAtStartUnlessTheClipboardNamesThem) {
  test::TempDir cache;
  const auto folder = cache / "quolla" / "Quolla Clipboard";
  std::set<std::string> copies;
  fs::path pasted;
  auto other_run = files::open_temp_folder(folder);
  ASSERT_TRUE(other_run) << other_run.error().message;
  auto held = files::make_copy_folder(*other_run, "77");
  ASSERT_TRUE(held);
  {
    Copier w;
    w.folder = folder;
    w.start();
    copies.insert(w.land(1, 3).filename().string());
    pasted = w.land(2, 4);
    copies.insert(pasted.filename().string());
    w.offer_copy(3, {{"copied.bin", 10, 0, false}});
    copies.insert(w.accepted(3).filename().string());
    w.peer.send(protocol::Chunk{3, 0, protocol::Bytes(5, 7)});
    w.round_trip(2);
    fs::create_directories(folder / "mine");
    test::write_text(folder / "mine" / "notes.txt", "the user's own");
    test::write_text(folder / "todo.txt", "the user's own");
    std::set<std::string> expected{"77", "mine", "todo.txt"};
    expected.insert(copies.begin(), copies.end());
    ASSERT_EQ(w.on_disk(), expected);
    // Stopped while the copy still arrives.
    w.engine.shutdown();
  }
  EngineFixture later;
  later.allow_discovery = false;
  later.clipboard_folder = folder;
  later.clipboard->copy({.files = {(pasted / "copied.bin").string()}});
  ASSERT_TRUE(later.start());
  const std::set<std::string> expected{"77", "mine", "todo.txt", pasted.filename().string()};
  std::set<std::string> left;
  EXPECT_TRUE(eventually([&] {
    left.clear();
    for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
    return left == expected;
  })) << ::testing::PrintToString(left);
  EXPECT_TRUE(fs::exists(folder / "mine" / "notes.txt"));
  EXPECT_EQ(read_all(pasted / "copied.bin"), std::string(4, '\x07'));
}

TEST(Transfers, SizesAreShownInDecimalUnits) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {999, "999 B"},
      {1000, "1.0 KB"},
      {1'234'567, "1.2 MB"},
      {1'500'000, "1.5 MB"},
      {999'999'999'999'999, "1000.0 TB"},
      {std::uint64_t{1} << 40, "1.1 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

// Copied files follow the clipboard: to the computer being controlled as they are copied, or to
// the next one the pointer goes to.
TEST(Transfers, CopiedFilesLandOnThePeersClipboard) {
  for (bool copy_first : {true, false}) {
    SCOPED_TRACE(copy_first ? "copied, then switched" : "copied while controlling");
    test::EngineRow row(2);
    ASSERT_TRUE(row.start());
    auto& a = row.engine(0);
    auto& b = row.engine(1);
    const auto source = a.dir / "report.txt";
    test::write_text(source, "quarterly");
    const auto reads = a.clipboard->reads();
    auto copy = [&] { a.clipboard->copy({std::nullopt, std::nullopt, std::nullopt, std::nullopt, {source.string()}}); };
    auto cross = [&] {
      row.sim(0).user_move(1900, 500);
      row.sim(0).user_move_by(30, 0);
    };
    if (copy_first) {
      copy();
      ASSERT_TRUE(eventually([&] { return a.clipboard->reads() > reads; }));
      row.settle(0);
      cross();
    } else {
      cross();
      ASSERT_TRUE(eventually([&] { return row.state(0).focus.remote_peer_id.has_value(); }));
      copy();
    }
    ASSERT_TRUE(eventually([&] { return !b.clipboard->contents().files.empty(); }, 15s));
    const fs::path landed(b.clipboard->contents().files.at(0));
    EXPECT_EQ(landed.filename(), "report.txt");
#ifndef _WIN32  // the Windows folder and its access list are tested in the Windows layers' tests
    // On disk in the clipboard folder, where no one else can reach them.
    const auto folder = landed.parent_path().parent_path();
    EXPECT_EQ(folder, b.clipboard_folder);
    for (const auto& p : {folder, folder.parent_path()})
      EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
#endif
    EXPECT_EQ(read_all(landed), "quarterly");
    auto s = row.state(1);
    ASSERT_EQ(s.transfers.size(), 1u);
    EXPECT_EQ(s.transfers[0].purpose, "clipboard");
    EXPECT_EQ(s.transfers[0].save_path, landed.parent_path().string());
  }
}

TEST(Transfers, CopiedFilesOverTheLimitStayHere) {
  test::EngineRow row(2);
  row.settings(0).clipboard.max_files_mb = 1;
  ASSERT_TRUE(row.start());
  auto& a = row.engine(0);
  const auto source = a.dir / "video.bin";
  write_bytes(source, (1 << 20) + 1);
  row.sim(0).user_move(1900, 500);
  row.sim(0).user_move_by(30, 0);
  ASSERT_TRUE(eventually([&] { return row.state(0).focus.remote_peer_id.has_value(); }));
  a.clipboard->copy({std::nullopt, std::nullopt, std::nullopt, std::nullopt, {source.string()}});
  EXPECT_TRUE(a.wait_for_event([](const UiEvent& e) {
    auto* t = std::get_if<ui::Toast>(&e);
    return t && t->kind == "info" && t->title == "Copied files are too large to share" &&
           t->body == "Use Send files for anything over 1 MB, or raise the limit in Settings \u2192 Clipboard.";
  }));
  EXPECT_TRUE(row.state(0).transfers.empty());
  EXPECT_TRUE(row.state(1).transfers.empty());
}

}  // namespace
}  // namespace quolla::engine
