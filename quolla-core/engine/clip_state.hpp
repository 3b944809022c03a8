#pragma once
// What the engine keeps to keep clipboards in step: the debounced read, the content last seen or
// applied with its fingerprint and sequence number, which peers hold which content, and the one
// writer of received content.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "quolla-core/async/clock.hpp"
#include "quolla-core/clipboard/backend.hpp"

namespace quolla::engine {

struct ClipSync {
  // Received content waiting for the writer, with the sequence number it took. It shares the
  // snapshot with `last`: a picture may be tens of megabytes, and the engine copies none.
  struct Write {
    std::uint64_t seq = 0;
    std::shared_ptr<const clipboard::ClipSnapshot> snapshot;
  };

  std::optional<net::Clock::TimePoint> read_at;   // when the debounced read is due
  bool reading = false;                           // a read runs on a blocking thread
  std::optional<std::uint64_t> last_fingerprint;  // of the content last seen or applied
  // Fingerprints of the content last received from peers. A read that races the writer may still
  // find one of these on the clipboard: that is this computer's own write, not a new copy. Once
  // the writer is idle the clipboard holds the newest, and one of these found then was copied
  // again by the user.
  std::array<std::uint64_t, 4> received_fingerprints{};
  std::size_t next_received = 0;
  bool read_met_writer = false;  // a write ran or waited while the current read ran
  // The current shared content. Its image hash is filled in only by the writer's report, once
  // the write of this very snapshot has finished, so no thread reads it meanwhile.
  std::shared_ptr<clipboard::ClipSnapshot> last;
  // Until then a changed local read is the echo of a write of received content.
  std::optional<net::Clock::TimePoint> echo_until;
  // Copies take sequence numbers in the order they are made here or reach this computer (a
  // peer's files when their offer arrives, before their names are read and their data comes),
  // so that a copy that took longer to arrive never replaces a newer one.
  std::uint64_t issued = 0;                       // the last number taken
  std::uint64_t seq = 0;                          // of `last`
  std::map<std::string, std::uint64_t> peer_seq;  // the seq whose content a peer holds
  // The seq whose copied files went to a peer as a transfer, or came from it.
  std::map<std::string, std::uint64_t> files_peer_seq;
  // Content queued for a peer and not yet known to have arrived, with the confirming Ping queued
  // behind it: only the Pong to that Ping proves the peer read it (a heartbeat's Ping overtakes
  // the content's fragments). Should the session end first, the peer counts as not holding it.
  std::map<std::string, std::uint64_t> unconfirmed;
  // Peers whose session ended before the content queued for them was known to arrive: in
  // instant mode they are sent the current content as soon as they are back.
  std::set<std::string> owed;
  // Received content and files are written by one writer at a time, in order; only the newest
  // waiting write is kept, since a later one would replace it anyway.
  bool writing = false;
  std::optional<Write> next_write;
};

}  // namespace quolla::engine
