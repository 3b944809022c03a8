#pragma once
// File transfers' part of the engine record: every transfer of this run, outgoing and incoming,
// with what the page shows of it and what the engine needs to drive its worker.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/async/clock.hpp"
#include "quolla-core/engine/app_state.hpp"
#include "quolla-core/files/receive_feed.hpp"
#include "quolla-core/net/protocol.hpp"

namespace quolla::engine {

using protocol::TransferKind;  // files or clipboard

struct Transfer {
  // What the page shows, copied into the snapshot as it stands.
  TransferView view;

  std::string peer_id;
  std::uint64_t local_id = 0;  // its key in Transfers::list
  std::uint64_t wire_id = 0;   // outgoing: the local id; incoming: the id in the peer's Offer
  TransferKind kind = TransferKind::files;
  // A clipboard copy's sequence number (ClipSync): outgoing, of the content it carries; incoming,
  // the one its offer took on arrival.
  std::uint64_t clip_seq = 0;
  // Outgoing, until the send starts: the offered entries and where each is read from.
  // Incoming: the Offer's entries as received.
  std::vector<protocol::OfferFile> offer_files;
  std::vector<std::filesystem::path> sources;
  // Incoming: what its offer's entries hold in memory (files::offer_weight), counted against its
  // peer's share until it ends.
  std::uint64_t offer_weight = 0;
  // Monotonic time and bytes of the last speed sample.
  std::optional<std::pair<net::Clock::TimePoint, std::uint64_t>> rate_sample;
  // Outgoing, while sending: set to stop the send worker before its next read.
  std::shared_ptr<std::atomic<bool>> cancel;
  // Outgoing, once the send has started: the confirming Ping its worker queues behind FilesDone,
  // on the session it sends on. Only the Pong to it on that session makes the transfer done: the
  // peer has then saved everything before it.
  struct Confirmation {
    std::uint64_t session_id = 0;
    std::uint64_t ping = 0;
    bool all_queued = false;  // the worker has queued FilesDone and the Ping
  };
  std::optional<Confirmation> confirmation;
  // Incoming, while receiving: feeds the receive worker.
  std::optional<files::ReceiveFeed> receive_feed;
  // Incoming: how much of its data has come, FilesDone counting as all of it.
  enum class Arrived : std::uint8_t { nothing, part, all };
  Arrived arrived = Arrived::nothing;

  // While the peer's session could still be replaced by another (handover.hpp), nothing starts
  // that could not go again on the new one. Outgoing: the peer accepted, and the data waits until
  // the session is settled. Incoming: accepted here, and the Answer waits for the same, and for
  // the offer to come again when it is due (offer_again_by).
  bool accepted_held = false;
  bool answer_held = false;
  // Incoming: the session it came on was replaced, and its sender offers it again on the new one
  // under the same id, by this time (kOfferAgainLimit); that offer is this transfer.
  std::optional<net::Clock::TimePoint> offer_again_by;

  TransferDirection direction() const { return view.direction; }
  bool finished() const { return view.state >= TransferState::done; }
};

// A peer's offers and deliveries reach the desktop (window, notification, toast, reveal) at most
// once per interval; what comes within it is held and told together when the interval ends.
struct PeerNotices {
  std::optional<net::Clock::TimePoint> last;  // when the desktop was last told
  // Offers that came since, by local id; only those still waiting are told.
  std::vector<std::uint64_t> offers;
  // Items of the deliveries that finished since, and the first path the newest one saved.
  std::uint64_t received_items = 0;
  std::size_t received = 0;
  std::optional<std::filesystem::path> reveal;
};

struct Transfers {
  std::map<std::uint64_t, Transfer> list;  // by local id, ascending
  std::uint64_t next_id = 0;               // starts at a random point so that ids differ between runs
  // Incoming transfers whose receive feed may hold data, by local id: what the tick looks at,
  // rather than every listed transfer at every turn.
  std::set<std::uint64_t> holding;
  // Cancels from peers that named no transfer, newest last: a Cancel sent on the ordinary queue
  // can overtake its Offer on the bulk queue, and that Offer must then not be taken up.
  std::deque<std::pair<std::string, std::uint64_t>> unmatched_cancels;
  // Offers from peers whose names are being read on a blocking thread: peer, session, wire id and
  // weight (files::offer_weight), counted against the peer's share like its waiting offers; a
  // clipboard copy's sequence number, taken on arrival.
  struct Reading {
    std::string peer_id;
    std::uint64_t session_id = 0;  // the session it came on
    std::uint64_t wire_id = 0;
    std::uint64_t weight = 0;
    std::uint64_t clip_seq = 0;
  };
  std::vector<Reading> reading;
  // A large offer came since memory was last given back to the system.
  bool large_offer_seen = false;
  // What each peer's transfers last told the desktop, and what waits to be told.
  std::map<std::string, PeerNotices> peer_notices;
};

}  // namespace quolla::engine
