/*
 * Each Coalesced slot runs its action at once when due and otherwise only marks itself waiting.
 * The tick calls flush_peer_saves at the time peer_saves_due reports, running what waited with the
 * newest state. Trust, layout and relay are timed separately.
 */
#include "quolla-core/engine/peer_saves.hpp"

#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {
namespace {

// Due with no earlier run, after a full interval, or when the clock reads earlier than the last
// run. Example: with the last run at 10.0 s, a call at 10.4 s waits, and due_at gives 11.0 s.
bool due(const Engine& e, const Coalesced& c) {
  return !c.last || e.clock->now() < *c.last || e.clock->now() - *c.last >= kPeerSaveInterval;
}

std::optional<net::Clock::TimePoint> due_at(const Engine& e, const Coalesced& c) {
  if (!c.waiting) return std::nullopt;
  return due(e, c) ? e.clock->now() : *c.last + kPeerSaveInterval;
}

// Runs act now when due, else marks it waiting.
template <class Act> void run_or_wait(Engine& e, Coalesced& c, Act act) {
  if (!due(e, c)) {
    c.waiting = true;
    return;
  }
  c.waiting = false;
  c.last = e.clock->now();
  act();
}

void relay_layout(Engine& e) {
  broadcast(e, protocol::LayoutUpdate{clone_layout(e.layout)}, &e.peer_saves.relay_except);
}

}  // namespace

void save_trust_for_peer(Engine& e) {
  run_or_wait(e, e.peer_saves.trust, [&] { store_trust(e); });
}

void save_layout_for_peer(Engine& e, bool relay, const std::string& except) {
  run_or_wait(e, e.peer_saves.layout, [&] { store_layout(e); });
  if (!relay) return;
  // Overwritten on every call, so a waiting relay skips only the latest sender.
  e.peer_saves.relay_except = except;
  run_or_wait(e, e.peer_saves.relay, [&] { relay_layout(e); });
}

void flush_peer_saves(Engine& e, bool force) {
  auto flush = [&](Coalesced& c, auto act) {
    if (c.waiting && (force || due(e, c))) {
      c.waiting = false;
      c.last = e.clock->now();
      act();
    }
  };
  auto& s = e.peer_saves;
  flush(s.trust, [&] { store_trust(e); });
  flush(s.layout, [&] { store_layout(e); });
  flush(s.relay, [&] { relay_layout(e); });
}

std::optional<net::Clock::TimePoint> peer_saves_due(const Engine& e) {
  const auto& s = e.peer_saves;
  std::optional<net::Clock::TimePoint> first;
  for (const auto* c : {&s.trust, &s.layout, &s.relay}) {
    auto at = due_at(e, *c);
    if (at && (!first || *at < *first)) first = at;
  }
  return first;
}

}  // namespace quolla::engine
