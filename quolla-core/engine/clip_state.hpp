#pragma once
// What the engine keeps to keep clipboards in step: the debounced read, the content last seen or
// applied with its fingerprint and sequence number, which peers hold which content, and the one
// writer of received content.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "quolla-core/clipboard/backend.hpp"
#include "quolla-core/async/clock.hpp"

namespace quolla::engine {

struct ClipSync {
  // Received content waiting for the writer, with the sequence number it took.
  struct Write {
    std::uint64_t seq = 0;
    clipboard::ClipSnapshot snapshot;
  };

  std::optional<net::Clock::TimePoint> read_at;  // when the debounced read is due
  bool reading = false;                          // a read runs on a blocking thread
  std::optional<std::uint64_t> last_fingerprint;  // of the content last seen or applied
  std::optional<clipboard::ClipSnapshot> last;   // the current shared content
  // Until then a changed local read is the echo of a write of received content.
  std::optional<net::Clock::TimePoint> echo_until;
  std::uint64_t seq = 0;                          // of `last`
  std::map<std::string, std::uint64_t> peer_seq;  // the seq whose content a peer holds
  // Received content is written by one writer at a time, in arrival order; only the newest
  // waiting write is kept, since a later one would replace it anyway.
  bool writing = false;
  std::optional<Write> next_write;
};

}  // namespace quolla::engine
