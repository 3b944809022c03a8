// The session reader against frames crafted by hand: every way it ends, and what it accepts.
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "quolla-core/net/inbound.hpp"
#include "quolla-core/net/socket_error.hpp"
#include "raw_session.hpp"
#include "support/wine.hpp"

namespace quolla::net {
namespace {

using namespace test;
using protocol::WireMsg;
using Bytes = std::vector<std::uint8_t>;

TEST(SessionReader, EndsWithTheReasonForEachFault) {
  struct Case {
    const char* name;
    std::function<void(RawPeer&)> act;
    std::string reason;
    std::chrono::milliseconds frame_timeout = 5s;
  };
  const Bytes undecodable{22};
  const Case cases[] = {
      {"silent peer", [](RawPeer&) {}, "peer stopped responding", 200ms},
      {"half a frame, then silence",
       [](RawPeer& p) {
         p.send_raw(Bytes{0x00, 0x20, 1, 2, 3});
       },
       "peer stopped responding", 200ms},
      {"closes between frames", [](RawPeer& p) { p.close(); }, "connection closed"},
      {"closes inside a frame",
       [](RawPeer& p) {
         p.send_raw(Bytes{0x00, 0x40, 1, 2});
         p.close();
       },
       "connection closed"},
      {"frame shorter than the tag",
       [](RawPeer& p) {
         p.send_raw(Bytes{0x00, 0x0f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
       },
       "decryption failed"},
      {"frame of length 0",
       [](RawPeer& p) {
         p.send_raw(Bytes{0x00, 0x00});
       },
       "decryption failed"},
      {"forged frame",
       [](RawPeer& p) {
         Bytes forged(2 + 40, 0xab);
         forged[0] = 0;
         forged[1] = 40;
         p.send_raw(forged);
       },
       "decryption failed"},
      {"empty plaintext", [](RawPeer& p) { p.send_frame({}); }, "empty frame"},
      {"unknown kind", [](RawPeer& p) { p.send_frame(Bytes{7}); }, "unknown frame kind 7"},
      {"kind zero",
       [](RawPeer& p) {
         p.send_frame(Bytes{0, 1, 2});
       },
       "unknown frame kind 0"},
      {"undecodable message",
       [&](RawPeer& p) {
         p.send_frame(Bytes{1, 0, 1, 22});
       },
       protocol::decode_msg(undecodable).error().message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawSession s(c.frame_timeout);
    c.act(*s.raw);
    EXPECT_EQ(s.closed_reason(), c.reason);
    EXPECT_FALSE(s.next_event(20ms));  // one notice, from the reader alone
  }
}

// A reset reads as the system's error, not as an orderly close.
TEST(SessionReader, EndsWithTheSystemsErrorOnAReset) {
  // Wine's server takes the socket's pending error when the reset arrives (its poll reads
  // SO_ERROR), so a read that starts after it ends with no error and no bytes; only a read
  // already waiting is told of the reset.
  if (quolla::test::under_wine()) GTEST_SKIP() << "wine 8 reads a reset that came before the read as a close";
  RawSession s;
  s.raw->reset();
  EXPECT_EQ(s.closed_reason(), socket_error(asio::error::connection_reset).message);
  EXPECT_FALSE(s.next_event(20ms));
}

TEST(SessionReader, DeliversEntriesBeforeATruncatedOne) {
  RawSession s;
  Bytes frame = batch_of({protocol::Leave{}, protocol::Ping{300}});
  frame.insert(frame.end(), {0, 100});
  frame.insert(frame.end(), 60, 0);
  s.raw->send_frame(frame);
  std::vector<WireMsg> before;
  EXPECT_EQ(s.closed_reason(&before), "truncated batch");
  EXPECT_EQ(before, (std::vector<WireMsg>{protocol::Leave{}, protocol::Ping{300}}));
}

TEST(SessionReader, AcceptsEmptyBatchesAndOneStrayByte) {
  RawSession s;
  s.raw->send_frame(Bytes{1});
  Bytes stray = batch_of({protocol::Leave{}});
  stray.push_back(9);
  s.raw->send_frame(stray);
  s.raw->send_frame(batch_of({protocol::Ping{1}}));
  std::vector<WireMsg> got;
  s.raw->close();
  EXPECT_EQ(s.closed_reason(&got), "connection closed");
  EXPECT_EQ(got, (std::vector<WireMsg>{protocol::Leave{}, protocol::Ping{1}}));
}

// A batch of three entries of 10, 1 and 40 bytes: 58 bytes of plaintext, 74 of ciphertext, 76
// on the wire.
TEST(SessionReader, CountsWireBytesOfEveryFrame) {
  RawSession s;
  const std::vector<WireMsg> three{rename_of_size(10), protocol::Leave{}, rename_of_size(40)};
  const Bytes frame = batch_of(three);
  ASSERT_EQ(frame.size(), 58u);
  s.raw->send_frame(frame);
  for (const auto& m : three) {
    auto e = s.next_event();
    ASSERT_TRUE(e && std::holds_alternative<session_event::Message>(*e));
    EXPECT_EQ(std::get<session_event::Message>(*e).message, m);
  }
  EXPECT_EQ(s.counters->received, 76u);
  s.raw->send_raw(Bytes{0x00, 0x05, 1, 2, 3, 4, 5});  // counted before it fails to decrypt
  EXPECT_EQ(s.closed_reason(), "decryption failed");
  EXPECT_EQ(s.counters->received, 76u + 7u);
}

// Fragments of one message with a batch in between: the batch's message is delivered first.
TEST(SessionReader, ReassemblesAroundBatches) {
  RawSession s;
  const WireMsg clip = rename_of_size(200000);
  const auto pieces = split_fragments(encoded(clip));
  ASSERT_EQ(pieces.size(), 4u);
  s.raw->send_frame(pieces[0]);
  s.raw->send_frame(batch_of({protocol::Ping{5}}));
  for (std::size_t i = 1; i < pieces.size(); ++i) s.raw->send_frame(pieces[i]);
  s.raw->close();
  std::vector<WireMsg> got;
  EXPECT_EQ(s.closed_reason(&got), "connection closed");
  EXPECT_EQ(got, (std::vector<WireMsg>{protocol::Ping{5}, clip}));
}

// The reader stops while the messages the engine has not finished with hold more than the byte
// bound or number more than the item bound, and goes on once they are given back.
TEST(SessionReader, StopsWhileTheEngineHoldsTooMuchAndGoesOnAfter) {
  struct Case {
    const char* name;
    WireMsg message;
    std::size_t frames, per_frame;
  };
  const WireMsg chunk = protocol::Chunk{1, 0, Bytes(60000, 7)};
  const std::size_t chunk_bytes = encoded(chunk).size();
  for (const auto& c : {Case{"many small ones", protocol::Ping{1}, 4, 1000}, Case{"large ones", chunk, 40, 1}}) {
    SCOPED_TRACE(c.name);
    const std::size_t total = c.frames * c.per_frame;
    const std::size_t before_stop = c.per_frame > 1 ? kBacklogItems + 1
                                                    : static_cast<std::size_t>(kBacklogBytes / chunk_bytes + 1);
    RawSession s;
    const Bytes frame = batch_of(std::vector<WireMsg>(c.per_frame, c.message));
    auto sending = std::async(std::launch::async, [&] {
      for (std::size_t i = 0; i < c.frames; ++i) s.raw->send_frame(frame);
    });
    std::vector<SessionEvent> held;  // each keeps its share of the backlog
    while (held.size() < before_stop)
      if (auto e = s.next_event()) held.push_back(std::move(*e));
      else break;
    EXPECT_EQ(held.size(), before_stop);
    EXPECT_FALSE(s.next_event(200ms)) << "read on past the bound";
    std::size_t got = held.size();
    held.clear();
    while (got < total && s.next_event()) ++got;
    EXPECT_EQ(got, total);
    sending.get();
  }
}

// The reassembly limit is the encoder's: 0x6000000 bytes.
TEST(InboundFrames, RefusesToReassembleBeyondTheLimit) {
  InboundFrames frames;
  Bytes piece(1 + kFragmentPiece, 0);
  piece[0] = static_cast<std::uint8_t>(FrameKind::fragment);
  auto never = [](std::span<const std::uint8_t>) -> std::optional<std::string> { return "delivered"; };
  const std::size_t whole = kMaxReassembly / kFragmentPiece;  // pieces that still fit
  for (std::size_t i = 0; i < whole; ++i) ASSERT_EQ(frames.take(piece, never), std::nullopt);
  const std::size_t room = kMaxReassembly - whole * kFragmentPiece;
  piece.resize(1 + room + 1);
  EXPECT_EQ(frames.take(piece, never), "message too large");
  piece.resize(1 + room);
  piece[0] = static_cast<std::uint8_t>(FrameKind::last_fragment);
  EXPECT_EQ(frames.take(piece, never), "delivered");  // exactly at the limit
}

}  // namespace
}  // namespace quolla::net
