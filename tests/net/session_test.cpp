// Sessions end to end, and what the writer puts on the wire.
#include "quolla-core/net/session.hpp"

#include <algorithm>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/log.hpp"
#include "quolla-core/net/frame.hpp"
#include "raw_session.hpp"
#include "support/log_capture.hpp"

namespace quolla::net {
namespace {

using namespace test;
using protocol::WireMsg;
using Bytes = std::vector<std::uint8_t>;

std::vector<WireMsg> every_message() {
  using namespace protocol;
  const Screen screen{"s1", "Main", 0, 0, 1920, 1080, 1.25, true};
  const Layout layout{3, "0123456789abcdef", {{"0123456789abcdef", {0, 0}}, {"fedcba9876543210", {1920, 0}}}};
  return {
      Hello{"0123456789abcdef", "desk", Os::linux, "0.1.0", 1, 24727, {screen}, layout},
      Screens{{screen}},
      LayoutUpdate{layout},
      Rename{"new name"},
      Ping{1700000000000},
      Pong{1700000000000},
      Enter{10.5, 20, {0x700E1}, true},
      Leave{},
      PointerTo{100, 50.5},
      PointerBy{-1, 2},
      Button{MouseButton::right, true},
      Wheel{0, -1.5, true},
      Key{0x70004, true, false},
      TakeBack{},
      ClipContent{{Text{"hello"}, Html{"<b>x</b>"}, Rtf{"{\\rtf1}"}, Image{Bytes(200000, 0x89)}}},
      Offer{9, TransferKind::files, {{"a/b.txt", 12, -3600, false}}, 12},
      Answer{9, true},
      Chunk{9, 0, Bytes(70000, 7)},
      FilesDone{9},
      Cancel{9, "cancelled"},
      Pairing{Challenge{"desk", Os::windows, Bytes(32, 1)}},
      UnpairNotice{},
      rename_of_size(100000),  // an ordinary message sent in fragments
  };
}

bool is_bulk(const WireMsg& m) {
  const auto tag = protocol::msg_tag(m);
  return tag == 14 || tag == 15 || tag == 17 || tag == 18;
}

TEST(Session, CarriesEveryMessageBothWays) {
  IoThread loop;
  auto [a, b] = connection_pair(loop);
  const auto counters = std::make_shared<ByteCounters>();
  auto [tx, rx] = make_unbounded<SessionEvent>();
  const SessionHandle sa = start_session(std::move(a), 1, 5s, tx, counters);
  const SessionHandle sb = start_session(std::move(b), 2, 5s, tx, counters);
  EXPECT_TRUE(sa.initiator);
  EXPECT_FALSE(sb.initiator);
  EXPECT_EQ(sa.handshake_hash, sb.handshake_hash);

  const auto all = every_message();
  for (const auto& m : all) {
    session_send(sa, protocol::clone_msg(m));
    session_send(sb, protocol::clone_msg(m));
  }
  // Per session: ordinary messages keep their order, bulk ones theirs.
  std::vector<WireMsg> got[2];
  for (std::size_t i = 0; i < 2 * all.size(); ++i) {
    auto e = next(rx);
    ASSERT_TRUE(e && std::holds_alternative<session_event::Message>(*e)) << "after " << i << " messages";
    auto& m = std::get<session_event::Message>(*e);
    got[m.session_id - 1].push_back(std::move(m.message));
  }
  // Per session: small ordinary messages keep their order, bulk ones theirs; a fragmented
  // ordinary message may overtake small ones.
  const auto by_class = [](std::vector<WireMsg> v) {
    const auto rank = [](const WireMsg& m) { return is_bulk(m) ? 2 : encoded(m).size() >= 65516 ? 1 : 0; };
    std::stable_sort(v.begin(), v.end(), [&](const WireMsg& x, const WireMsg& y) { return rank(x) < rank(y); });
    return v;
  };
  EXPECT_EQ(by_class(got[0]), by_class(all));
  EXPECT_EQ(by_class(got[1]), by_class(all));
  EXPECT_EQ(counters->sent.load(), counters->received.load());
  EXPECT_GT(counters->sent.load(), 2u * 370000u);
}

TEST(SessionWriter, BatchesWhatIsWaiting) {
  RawSession s;
  const std::vector<WireMsg> three{rename_of_size(10), protocol::Leave{}, rename_of_size(40)};
  {
    Hold hold(s.loop);
    for (const auto& m : three) session_send(*s.session, m);
  }
  auto frame = s.raw->read_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, batch_of(three));  // 58 bytes
  for (int i = 0; i < 100 && s.counters->sent < 76; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(s.counters->sent, 76u);
}

TEST(SessionWriter, StartsANewBatchBeforeTheFrameLimit) {
  RawSession s;
  {
    Hold hold(s.loop);
    session_send(*s.session, rename_of_size(40000));
    session_send(*s.session, rename_of_size(40000));
  }
  for (int i = 0; i < 2; ++i) {
    auto frame = s.raw->read_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, batch_of({rename_of_size(40000)}));
  }
}

TEST(SessionWriter, CollapsesRunsOfAbsolutePointerPositions) {
  using namespace protocol;
  RawSession s;
  const Button button{MouseButton::left, true};
  {
    Hold hold(s.loop);
    for (const WireMsg& m : std::vector<WireMsg>{PointerTo{1, 1}, PointerTo{2, 2}, button, PointerTo{3, 3},
                                                 PointerTo{4, 4}, PointerBy{1, 0}, PointerBy{1, 0}})
      session_send(*s.session, m);
  }
  auto frame = s.raw->read_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, batch_of({PointerTo{2, 2}, button, PointerTo{4, 4}, PointerBy{1, 0}, PointerBy{1, 0}}));
}

// What a task queues in one turn waits for the flush at the turn's end and leaves as one batch.
TEST(SessionWriter, QueuedMessagesLeaveTogetherAtTheFlush) {
  RawSession s;
  session_send(*s.session, protocol::Ping{1});
  ASSERT_EQ(s.raw->read_frame(), batch_of({protocol::Ping{1}}));  // the writer runs
  const std::vector<WireMsg> three{rename_of_size(10), protocol::Leave{}, rename_of_size(40)};
  std::promise<std::uint64_t> written_before_flush;
  asio::post(s.loop.io, [&] {
    SessionFlushes flushes;
    const auto before = s.counters->sent.load();
    for (const auto& m : three) EXPECT_TRUE(session_queue(*s.session, m, flushes));
    written_before_flush.set_value(s.counters->sent - before);
    flushes.flush();
  });
  EXPECT_EQ(written_before_flush.get_future().get(), 0u);
  EXPECT_EQ(s.raw->read_frame(), batch_of(three));
}

TEST(SplitFragments, CutsAtTheFrameLimit) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> pieces;  // plaintext sizes, kind byte included
  };
  const Case cases[] = {
      {0, {}}, {1, {2}}, {65516, {65517}}, {65518, {65519}}, {65519, {65519, 2}}, {200000, {65519, 65519, 65519, 3447}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes message(c.size);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7);
    const auto pieces = split_fragments(message);
    Bytes joined;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      sizes.push_back(pieces[i].size());
      EXPECT_EQ(pieces[i][0], i + 1 == pieces.size() ? 3 : 2);
      joined.insert(joined.end(), pieces[i].begin() + 1, pieces[i].end());
    }
    EXPECT_EQ(sizes, c.pieces);
    EXPECT_EQ(joined, message);
  }
}

// Encoded sizes 65,515, 65,516 and 65,519 in one pass: the two that need fragments go out at
// once, ahead of the batch holding the first.
TEST(SessionWriter, FragmentsFromTheBoundary) {
  RawSession s;
  {
    Hold hold(s.loop);
    for (std::size_t size : {65515u, 65516u, 65519u}) session_send(*s.session, rename_of_size(size));
  }
  std::vector<std::pair<int, std::size_t>> frames;  // kind, plaintext size
  for (int i = 0; i < 4; ++i) {
    auto frame = s.raw->read_frame();
    ASSERT_TRUE(frame);
    frames.emplace_back((*frame)[0], frame->size());
  }
  EXPECT_EQ(frames, (std::vector<std::pair<int, std::size_t>>{{3, 65517}, {2, 65519}, {3, 2}, {1, 65518}}));
  constexpr std::uint64_t wire = 4 * 18u + 65517 + 65519 + 2 + 65518;
  for (int i = 0; i < 100 && s.counters->sent < wire; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(s.counters->sent, wire);
}

// A bulk message is encoded into its frame only when its turn comes: one that fits goes as a
// one-entry batch, one byte more as a single last fragment, and the message arrives whole.
TEST(SessionWriter, BulkMessagesFromTheBoundary) {
  RawSession s;
  const WireMsg fits = clip_of_size(65515), over = clip_of_size(65516);
  session_send(*s.session, fits);
  session_send(*s.session, over);
  std::vector<std::pair<int, std::size_t>> frames;  // kind, plaintext size
  for (int i = 0; i < 2; ++i) {
    auto frame = s.raw->read_frame();
    ASSERT_TRUE(frame);
    frames.emplace_back((*frame)[0], frame->size());
    if (i == 0) {
      EXPECT_EQ(*frame, batch_of({fits}));
    }
  }
  EXPECT_EQ(frames, (std::vector<std::pair<int, std::size_t>>{{1, 65518}, {3, 65517}}));
}

// Small socket buffers hold the writer inside the first fragment until the raw peer reads.
constexpr int kTinyBuffer = 32768;

TEST(SessionWriter, OrdinaryMessagesOvertakeBulkFragments) {
  RawSession s(5s, kTinyBuffer);
  const WireMsg clip = clip_of_size(200000);
  session_send(*s.session, clip);
  std::this_thread::sleep_for(50ms);
  session_send(*s.session, protocol::Ping{1});
  EXPECT_EQ(s.read_messages(2), (std::vector<WireMsg>{protocol::Ping{1}, clip}));
}

// A large ordinary message waits for the bulk message whose fragments are under way, since the
// peer reassembles one message at a time.
TEST(SessionWriter, NeverInterleavesTwoFragmentedMessages) {
  RawSession s(5s, kTinyBuffer);
  const WireMsg clip = clip_of_size(200000);
  const WireMsg big = rename_of_size(70000);
  session_send(*s.session, clip);
  std::this_thread::sleep_for(50ms);
  {
    Hold hold(s.loop);
    session_send(*s.session, big);
    session_send(*s.session, protocol::Ping{1});
  }
  EXPECT_EQ(s.read_messages(3), (std::vector<WireMsg>{clip, big, protocol::Ping{1}}));
}

TEST(SessionWriter, DropsWhatCannotBeEncodedAndGoesOn) {
  log::set_filter("warn");
  quolla::test::LogCapture logs;
  RawSession s;
  session_send(*s.session, protocol::ClipContent{{protocol::Text{std::string(protocol::kMaxMessageSize, 'x')}}});
  session_send(*s.session, protocol::Rename{std::string(protocol::kMaxMessageSize, 'x')});
  session_send(*s.session, protocol::Ping{2});
  EXPECT_EQ(s.read_messages(1), std::vector<WireMsg>{protocol::Ping{2}});
  auto lines = logs.lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "warning quolla_core::net::session: dropping ClipContent message: message exceeds the "
                       "100663296-byte limit",
                       "warning quolla_core::net::session: dropping Rename message: message exceeds the "
                       "100663296-byte limit"}));
  log::set_filter("warn,quolla=info,quolla_core=info");
}

asio::awaitable<void> send_waiting(BoundedSender<WireMsg> bulk, WireMsg m) {
  auto sent = co_await bulk.send(std::move(m));
  EXPECT_TRUE(sent.has_value());
}

// With the bulk queue full a try is dropped (and logged without its content), while a waiting
// send waits for room.
TEST(SessionWriter, BulkQueueFullDropsTriesButNotWaitingSends) {
  log::set_filter("quolla_core::net::session=debug");
  quolla::test::LogCapture logs;
  RawSession s;
  const auto chunk = [](std::uint32_t i) { return protocol::Chunk{1, i, Bytes(10, 0xee)}; };
  {
    Hold hold(s.loop);
    for (std::uint32_t i = 0; i < kBulkCapacity; ++i) session_send(*s.session, chunk(i));
    session_send(*s.session, protocol::ClipContent{{protocol::Text{"secret clipboard text"}}});
    s.loop.spawn(send_waiting(s.session->bulk, chunk(99)));
  }
  auto got = s.read_messages(kBulkCapacity + 1);
  ASSERT_EQ(got.size(), kBulkCapacity + 1);
  EXPECT_EQ(got.back(), WireMsg{chunk(99)});
  EXPECT_EQ(logs.lines(), std::vector<std::string>{"debug quolla_core::net::session: bulk queue full, dropping "
                                                   "message: no available capacity (ClipContent, 25 bytes)"});
  log::set_filter("warn,quolla=info,quolla_core=info");
}

TEST(Session, DroppingTheHandleStopsBothTasksQuietly) {
  RawSession s;
  s.session.reset();
  EXPECT_FALSE(s.raw->read_frame());  // the stream ends
  EXPECT_FALSE(s.next_event(100ms));  // and no notice
}

// A pairing session must live while a person types a code.
TEST(Session, FrameTimeoutCanBeRaisedWhileRunning) {
  RawSession s(200ms);
  s.session->set_frame_timeout(10s);
  std::this_thread::sleep_for(500ms);
  s.raw->send_frame(batch_of({protocol::Ping{3}}));
  auto e = s.next_event();
  ASSERT_TRUE(e && std::holds_alternative<session_event::Message>(*e));
  EXPECT_EQ(std::get<session_event::Message>(*e).message, WireMsg{protocol::Ping{3}});
}

}  // namespace
}  // namespace quolla::net
