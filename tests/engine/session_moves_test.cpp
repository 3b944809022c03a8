// A paired computer moving from one session to another on one engine record: what its old session
// carried goes again on the new one, what cannot go again fails and says so, nothing that could
// not go again starts while the session may still be replaced, what was held for a session goes
// with it, and what waits on a move (a session to greet, an offer to come again) waits no longer
// than its bound.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/engine_record.hpp"
#include "quolla-core/engine/clip_sync.hpp"
#include "quolla-core/engine/confirmations.hpp"
#include "quolla-core/engine/handover.hpp"
#include "quolla-core/engine/input/input.hpp"
#include "quolla-core/engine/transfers.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using protocol::WireMsg;

// Device ids sort as text: the peer's lies between this computer's two.
constexpr const char* kPeer = "5555555555555555";
constexpr const char* kSmallerId = "0000000000000000";
constexpr const char* kLargerId = "ffffffffffffffff";
const std::string kLost = "The connection was lost.";

template <class M> std::vector<M> only(const std::vector<WireMsg>& sent) {
  std::vector<M> out;
  for (const auto& m : sent)
    if (auto* found = std::get_if<M>(&m)) out.push_back(*found);
  return out;
}

class SessionMoves : public ::testing::Test, public test::EngineRecord {
 protected:
  SessionMoves() {
    e->own_id = kLargerId;
    e->local_screens = {Screen{"1", "Main", 0, 0, 1920, 1080, 1.0, true}};
    e->settings.files.save_dir = (dir / "inbox").string();
    auto& peer = e->trust.peers[kPeer];
    peer.id = kPeer;
    peer.name = "Peer";
    peer.version = "1.0.0";
  }

  void message(std::uint64_t session, WireMsg m) {
    handle_session_message(*e, net::session_event::Message{session, std::move(m), {}});
    settle();
  }
  void greet(std::uint64_t session) {
    protocol::Hello h;
    h.id = kPeer;
    h.name = "Peer";
    h.version = "1.0.0";
    h.screens = e->local_screens;
    message(session, std::move(h));
  }
  void closed(std::uint64_t session) {
    handle_session_message(*e, net::session_event::Closed{session, "connection reset"});
    settle();
  }
  // Time passes second by second, the tick running each one.
  void pass(net::Clock::Duration time) {
    for (net::Clock::Duration passed{}; passed < time; passed += 1s) {
      clock->advance(1s);
      tick(*e);
      settle();
    }
  }
  // This computer sends a file of `bytes`; its transfer.
  Transfer& send(std::size_t bytes) {
    const auto path = dir / ("f" + std::to_string(e->transfers.list.size()));
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    send_transfer(*e, kPeer, {path.string()}, TransferKind::files);
    settle();
    return std::prev(e->transfers.list.end())->second;
  }
  Transfer& incoming(std::uint64_t wire_id) {
    for (auto& [id, t] : e->transfers.list)
      if (t.wire_id == wire_id && t.direction() == TransferDirection::receive) return t;
    throw std::runtime_error("no such transfer");
  }
  static protocol::Offer offer(std::uint64_t id, std::uint64_t size) {
    return {id, TransferKind::files, {{"in" + std::to_string(id), size, 0, false}}, size};
  }
  bool warned() {
    while (auto event = ui_events.second.try_receive())
      if (auto* toast = std::get_if<ui::Toast>(&*event); toast && toast->kind == "warn") return true;
    return false;
  }
};

// The first session greeted is the one the peer dialed; this computer's own, dialed by the
// computer with the smaller id, greets later and is kept. An offer not answered yet, copied
// content not confirmed and control of the peer go again on it; the peer's accept that came on the
// first session started nothing there.
TEST_F(SessionMoves, APeerMovingToTheKeptSessionGetsAgainWhatTheFirstCarried) {
  e->own_id = kSmallerId;
  const auto first = add_session(kPeer, {.dialed_here = false});
  const auto kept = add_session(kPeer, {.greeted = false, .dialed_here = true});
  auto& t = send(1000);
  clip->copy({"copied", std::nullopt, std::nullopt, std::nullopt, {}});
  settle();
  clock->advance(kClipDebounce);
  start_clip_read(*e);
  settle();
  switch_to_peer(*e, kPeer, 100, 200);
  const auto offers = only<protocol::Offer>(bulk_sent(first));
  ASSERT_EQ(offers.size(), 1u);
  message(first, protocol::Answer{t.wire_id, true});
  EXPECT_TRUE(bulk_sent(first).empty()) << "data went on a session that could still be replaced";

  greet(kept);
  EXPECT_FALSE(e->registry.sessions.contains(first));
  EXPECT_EQ(e->registry.peer_sessions.at(kPeer), kept);
  EXPECT_EQ(t.view.state, TransferState::awaiting);
  const auto again = bulk_sent(kept);
  EXPECT_EQ(only<protocol::Offer>(again), offers);
  const auto content = only<protocol::ClipContent>(again);
  ASSERT_EQ(content.size(), 1u);
  EXPECT_EQ(content[0].items, std::vector<protocol::ClipItem>{protocol::Text{"copied"}});
  const auto enter = only<protocol::Enter>(ordinary_sent(kept));
  ASSERT_EQ(enter.size(), 1u);
  EXPECT_EQ(std::pair(enter[0].x, enter[0].y), std::pair(100.0, 200.0));
  EXPECT_EQ(e->input.controlled, kPeer);
  EXPECT_FALSE(warned());

  message(kept, protocol::Answer{t.wire_id, true});
  EXPECT_EQ(t.view.state, TransferState::active);
  EXPECT_FALSE(only<protocol::Chunk>(bulk_sent(kept)).empty());
}

// Data that went on the old session cannot go again: a send under way fails, telling the
// receiver, and so does a receive that had part of its data. Offers from the peer that had no data
// yet stay as they were taken; offered again, they are not taken twice, and an accept owed is
// answered anew.
TEST_F(SessionMoves, WhatCannotGoAgainFailsAndWhatWasOfferedHereWaitsForTheOfferAgain) {
  e->settings.files.auto_accept = false;
  // Settled: only one session, which then data flows on.
  const auto first = add_session(kPeer, {.bulk_capacity = 1});
  auto& flowing = send(5 * files::kChunkSize);
  message(first, protocol::Answer{flowing.wire_id, true});
  ASSERT_EQ(flowing.view.state, TransferState::active);
  message(first, offer(7, 10));  // part of it comes
  answer_transfer(*e, incoming(7).view.id, true);
  message(first, protocol::Chunk{7, 0, protocol::Bytes(4, 'p')});
  message(first, offer(8, 10));  // waits for this computer's user
  message(first, offer(9, 10));  // accepted, nothing came yet
  answer_transfer(*e, incoming(9).view.id, true);
  (void)ordinary_sent(first);

  // Dialed by the peer, which has the smaller id: kept.
  const auto kept = add_session(kPeer, {.greeted = false, .dialed_here = false});
  greet(kept);
  EXPECT_EQ(flowing.view.state, TransferState::failed);
  EXPECT_EQ(flowing.view.error, kLost);
  EXPECT_EQ(incoming(7).view.state, TransferState::failed);
  EXPECT_EQ(incoming(7).view.error, kLost);
  EXPECT_EQ(incoming(8).view.state, TransferState::awaiting);
  EXPECT_EQ(incoming(9).view.state, TransferState::active);
  const auto told = ordinary_sent(kept);
  EXPECT_EQ(only<protocol::Cancel>(told), (std::vector<protocol::Cancel>{{flowing.wire_id, kLost}}));
  EXPECT_TRUE(only<protocol::Answer>(told).empty()) << "answered before the offer came again";

  const auto listed = e->transfers.list.size();
  message(kept, offer(8, 10));
  message(kept, offer(9, 10));
  EXPECT_EQ(e->transfers.list.size(), listed);
  const auto answers = ordinary_sent(kept);
  EXPECT_TRUE(only<protocol::Cancel>(answers).empty());
  EXPECT_EQ(only<protocol::Answer>(answers), (std::vector<protocol::Answer>{{9, true}}));
  answer_transfer(*e, incoming(8).view.id, true);
  EXPECT_EQ(only<protocol::Answer>(ordinary_sent(kept)), (std::vector<protocol::Answer>{{8, true}}));
}

// The sender's side of the session ended first (its heartbeat is shorter), so it failed its
// offers, and it dialed again: the new session is kept here and the peer moves, but the offers
// never come again. Those taken here end as the sender's did, unanswered, and the places they held
// come back.
TEST_F(SessionMoves, OffersTheirSenderGaveUpEndAndFreeTheirPlaces) {
  e->settings.files.auto_accept = false;
  const auto old = add_session(kPeer);
  message(old, offer(21, 10));
  answer_transfer(*e, incoming(21).view.id, true);  // accepted; no data yet
  message(old, offer(22, 10));                       // waits for this computer's user
  (void)ordinary_sent(old);

  // Dialed by the peer, which has the smaller id: kept.
  const auto fresh = add_session(kPeer, {.greeted = false, .dialed_here = false});
  greet(fresh);
  answer_transfer(*e, incoming(22).view.id, true);  // held until the offer comes again
  pass(kOfferAgainLimit - 1s);
  EXPECT_EQ(incoming(21).view.state, TransferState::active);
  EXPECT_EQ(incoming(22).view.state, TransferState::active);
  pass(2s);
  for (std::uint64_t id : {21, 22}) {
    EXPECT_EQ(incoming(id).view.state, TransferState::failed) << id;
    EXPECT_EQ(incoming(id).view.error, kLost) << id;
  }
  const auto told = ordinary_sent(fresh);
  EXPECT_TRUE(only<protocol::Answer>(told).empty()) << "answered an offer nobody holds";
  EXPECT_TRUE(only<protocol::Cancel>(told).empty());

  constexpr std::uint64_t kNext = 100;
  for (std::uint64_t id = kNext; id < kNext + 16; ++id) message(fresh, offer(id, 10));
  EXPECT_TRUE(only<protocol::Cancel>(ordinary_sent(fresh)).empty()) << "an offer was refused";
  for (std::uint64_t id = kNext; id < kNext + 16; ++id) EXPECT_EQ(incoming(id).view.state, TransferState::awaiting);
}

// A paired computer's session on which no Hello comes ends by its bound: a peer that waited for
// it goes, and this computer's keyboard and mouse come back. A session that greeted stays.
TEST_F(SessionMoves, ASessionThatNeverGreetsEndsAndThePeerWaitingForItGoes) {
  const auto first = add_session(kPeer);
  const auto silent = add_session(kPeer, {.greeted = false});
  switch_to_peer(*e, kPeer, 100, 200);
  ASSERT_EQ(e->input.controlled, kPeer);
  auto& t = send(1000);
  closed(first);
  pass(kGreetingLimit - 1s);
  EXPECT_TRUE(e->registry.sessions.contains(silent));
  EXPECT_EQ(e->input.controlled, kPeer) << "the peer went before its other session ended";
  EXPECT_EQ(t.view.state, TransferState::awaiting);

  pass(2s);
  EXPECT_FALSE(e->registry.sessions.contains(silent));
  EXPECT_FALSE(e->input.controlled);
  EXPECT_FALSE(platform::hook_forwarding(*e->hook_shared));
  EXPECT_EQ(t.view.state, TransferState::failed);
  EXPECT_TRUE(warned()) << "no word that the keyboard and mouse are back";

  const auto greeted = add_session(kPeer, {.greeted = false});
  greet(greeted);
  pass(kGreetingLimit + 2s);
  EXPECT_EQ(e->registry.peer_sessions.at(kPeer), greeted);
}

// The current session ends before the other greets: the peer waits for that one instead of
// going, and goes only when that one ends too.
class SessionEndsFirst : public SessionMoves, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionEndsFirst, ThePeerWaitsForItsOtherSession) {
  const bool other_greets = GetParam();
  const auto first = add_session(kPeer);
  const auto other = add_session(kPeer, {.greeted = false});
  auto& t = send(1000);
  (void)bulk_sent(first);
  closed(first);
  EXPECT_EQ(t.view.state, TransferState::awaiting);
  EXPECT_FALSE(e->registry.peer_sessions.contains(kPeer));
  if (other_greets) {
    greet(other);
    EXPECT_EQ(only<protocol::Offer>(bulk_sent(other)).size(), 1u);
    EXPECT_EQ(t.view.state, TransferState::awaiting);
  } else {
    closed(other);
    EXPECT_EQ(t.view.state, TransferState::failed);
    EXPECT_EQ(t.view.error, kLost);
  }
}

INSTANTIATE_TEST_SUITE_P(, SessionEndsFirst, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AndTheOtherGreets" : "AndTheOtherEndsToo"; });

// While a session or a dial of this computer that would replace the current session is open, an
// accept on either side starts nothing; once that goes, the data and the Answer go.
class BeforeSettled : public SessionMoves, public ::testing::WithParamInterface<bool> {};

TEST_P(BeforeSettled, NothingThatCannotGoAgainStarts) {
  const bool own_dial = GetParam();
  e->own_id = kSmallerId;  // this computer's dials replace the peer's
  const auto current = add_session(kPeer, {.dialed_here = false});
  std::uint64_t replacing = 0;
  const net::ConnKind dial = net::conn_kind::Trusted{kPeer};
  if (own_dial) dial_started(*e, dial);
  else replacing = add_session(kPeer, {.greeted = false, .dialed_here = true});
  auto& out = send(1000);
  message(current, protocol::Answer{out.wire_id, true});
  message(current, offer(11, 10));
  EXPECT_EQ(out.view.state, TransferState::awaiting);
  EXPECT_EQ(incoming(11).view.state, TransferState::active);
  EXPECT_TRUE(only<protocol::Answer>(ordinary_sent(current)).empty());
  (void)bulk_sent(current);

  if (own_dial) handle_event(*e, event::ConnectFailed{dial, "refused"});
  else closed(replacing);
  settle();
  EXPECT_EQ(out.view.state, TransferState::active);
  EXPECT_FALSE(only<protocol::Chunk>(bulk_sent(current)).empty());
  EXPECT_EQ(only<protocol::Answer>(ordinary_sent(current)), (std::vector<protocol::Answer>{{11, true}}));
}

INSTANTIATE_TEST_SUITE_P(, BeforeSettled, ::testing::Bool(), [](const auto& info) {
  return info.param ? "WhileThisComputerDials" : "WhileASessionHasNotGreeted";
});

// A confirming Ping held while a save runs goes with its session: a peer that reconnects again and
// again during one long save leaves nothing behind, and no answer is owed to a session that ended.
TEST_F(SessionMoves, ConfirmationsHeldForASessionGoWithIt) {
  constexpr std::uint64_t kSaving = 40;
  saving_started(*e, kSaving, kPeer);
  for (int reconnect = 0; reconnect < 3; ++reconnect) {
    const auto session = add_session(kPeer);
    answer_ping(*e, session, kPeer, protocol::Ping{confirming_ping()});
    EXPECT_EQ(e->confirmations.held.size(), 1u);
    closed(session);
    EXPECT_TRUE(e->confirmations.held.empty());
  }
  const auto last = add_session(kPeer);
  const auto ping = confirming_ping();
  answer_ping(*e, last, kPeer, protocol::Ping{ping});
  saving_ended(*e, kSaving);
  EXPECT_EQ(only<protocol::Pong>(ordinary_sent(last)), (std::vector<protocol::Pong>{{ping}}));
  EXPECT_TRUE(e->confirmations.held.empty());
}

}  // namespace
}  // namespace quolla::engine
