#pragma once
// Saves and relays that peers' messages cause, coalesced: a peer may send names, screens and
// arrangements as fast as it likes, and this computer still writes each document and relays the
// arrangement at most once per kPeerSaveInterval, always with the newest state.
#include <chrono>
#include <optional>
#include <string>

#include "quolla-core/async/clock.hpp"

namespace quolla::engine {

inline constexpr auto kPeerSaveInterval = std::chrono::seconds(1);

struct Engine;

// One thing done at most once per interval: at once when the last time lies an interval back,
// else left waiting for the tick.
struct Coalesced {
  bool waiting = false;
  std::optional<net::Clock::TimePoint> last;
};

struct PeerSaves {
  Coalesced trust;           // peers.json
  Coalesced layout;          // layout.json
  Coalesced relay;           // the arrangement passed on to the other peers
  std::string relay_except;  // who has the newest arrangement already: it is not sent back to them
};

// peers.json after a peer changed what is stored of it.
void save_trust_for_peer(Engine& e);
// layout.json after a peer's message changed the arrangement; with relay, also the arrangement
// passed on to every peer but `except` (the sender, who has it already; none when empty).
void save_layout_for_peer(Engine& e, bool relay = false, const std::string& except = {});
// Does what waited once its interval has passed; with force, at once (before the engine stops).
void flush_peer_saves(Engine& e, bool force = false);
// When flush_peer_saves has something to do; none while nothing waits.
std::optional<net::Clock::TimePoint> peer_saves_due(const Engine& e);

}  // namespace quolla::engine
