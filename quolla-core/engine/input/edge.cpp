// The edge test: when the local pointer pushes against an outer edge of this computer's screens
// with a neighbour across it, the switching rules decide whether control leaves now.
#include <array>

#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/input/input.hpp"

namespace quolla::engine {
namespace {

// Zero when the clock reads at or before `then`, so durations never go negative.
net::Clock::Duration since(const Engine& e, net::Clock::TimePoint then) {
  auto now = e.clock->now();
  return now > then ? now - then : net::Clock::Duration::zero();
}

// Each modifier maps to a bit mask over modifier_bits; a value outside the enum holds nothing.
bool required_modifier_held(config::RequiredModifier required, std::uint8_t bits) {
  switch (required) {
    case config::RequiredModifier::none: return true;
    case config::RequiredModifier::shift: return bits & keymap::kShiftBits;
    case config::RequiredModifier::ctrl: return bits & keymap::kCtrlBits;
    case config::RequiredModifier::alt: return bits & keymap::kAltBits;
    case config::RequiredModifier::meta: return bits & keymap::kMetaBits;
  }
  return false;
}

// The point one pixel across the edge.
Point probe(EdgeDirection d, double x, double y) {
  switch (d) {
    case EdgeDirection::left: return {x - 1, y};
    case EdgeDirection::right: return {x + 1, y};
    case EdgeDirection::up: return {x, y - 1};
    case EdgeDirection::down: return {x, y + 1};
  }
  return {x, y};
}

// A point that lands on another of this computer's screens means the edge is shared between its
// own screens, not an outer one.
bool own_screen_holds(const Engine& e, Point p) {
  for (const auto& s : e.world.screens)
    if (s.device_id == e.own_id && s.own_rect().contains(p.x, p.y)) return true;
  return false;
}

// The outer edges the pointer pushes against, left, right, up, down in that order. A resting
// pointer pushes too unless the platform needs motion to tell.
struct PushedEdges {
  // At most one entry per direction, so four places always suffice and nothing is allocated.
  std::array<EdgeDirection, 4> items{};
  std::size_t size = 0;
  const EdgeDirection* begin() const { return items.data(); }
  const EdgeDirection* end() const { return items.data() + size; }
};

PushedEdges pushed_edges(const Rect& from, double x, double y, double dx, double dy, bool needs_motion) {
  // sign is -1 for left and up: at x == from.x with dx = -3, -3 * -1 > 0 pushes left; dx = 0 still
  // pushes unless motion is needed.
  auto pushing = [&](double d, int sign) { return d * sign > 0 || (d == 0 && !needs_motion); };
  PushedEdges out;
  auto add = [&](bool at_edge, EdgeDirection d) {
    if (at_edge) out.items[out.size++] = d;
  };
  add(x <= from.x && pushing(dx, -1), EdgeDirection::left);
  // The last pixel column: for x = 0 and width 1920 that is x >= 1919. A corner pixel can push two
  // edges at once.
  add(x >= from.x + from.width - 1 && pushing(dx, 1), EdgeDirection::right);
  add(y <= from.y && pushing(dy, -1), EdgeDirection::up);
  add(y >= from.y + from.height - 1 && pushing(dy, 1), EdgeDirection::down);
  return out;
}

}  // namespace

// With a corner size c, a left or right edge is dead in its top or bottom c pixels, and an up or
// down edge in its leftmost or rightmost c. For example, with c = 10, a screen at y = 0 of height
// 1080, direction right and y = 1075, the test 1075 >= 1070 holds, so the bottom_right flag
// decides. A non-positive c turns the zones off.
bool in_dead_corner(const config::Switching& s, const Rect& screen, EdgeDirection direction, double x, double y) {
  const double c = s.corner_size;
  if (c <= 0) return false;
  const auto& on = s.corners;
  if (direction == EdgeDirection::left || direction == EdgeDirection::right) {
    const bool left = direction == EdgeDirection::left;
    if (y < screen.y + c && (left ? on.top_left : on.top_right)) return true;
    return y >= screen.y + screen.height - c && (left ? on.bottom_left : on.bottom_right);
  }
  const bool up = direction == EdgeDirection::up;
  if (x < screen.x + c && (up ? on.top_left : on.bottom_left)) return true;
  return x >= screen.x + screen.width - c && (up ? on.top_right : on.bottom_right);
}

// Besides being paired and enabled, the peer's current session id must still be in the session
// table.
bool peer_switchable(const Engine& e, const std::string& peer_id) {
  auto t = e.trust.peers.find(peer_id);
  if (t == e.trust.peers.end() || !t->second.enabled) return false;
  auto p = e.registry.peer_sessions.find(peer_id);
  return p != e.registry.peer_sessions.end() && e.registry.sessions.contains(p->second);
}

bool switch_gate(Engine& e, EdgeDirection direction, bool dragging) {
  auto& in = e.input;
  const auto& s = e.settings.switching;
  const auto now = e.clock->now();
  const bool same = in.pending_edge && in.pending_edge->direction == direction;
  // The push is recorded before the drag and modifier checks, so its dwell counts from the first
  // push even while those block.
  if (!same) in.pending_edge = EdgePress{direction, now};
  if (dragging && s.block_while_dragging) return false;
  if (!required_modifier_held(s.required_modifier, in.modifier_bits)) return false;
  if (s.double_tap) {
    // Only a fresh push counts as a tap: pushing on against the edge is still the same tap.
    if (same) return false;
    // Only a second fresh push in the same direction within the window switches: with a 300 ms
    // window, taps at 0 and 250 ms switch, while a tap at 400 ms only starts a new pair.
    if (in.last_tap && in.last_tap->direction == direction &&
        since(e, in.last_tap->since) <= std::chrono::milliseconds(s.double_tap_window_ms)) {
      in.last_tap.reset();
      return true;  // the second tap is the deliberate gesture; no dwell is added to it
    }
    in.last_tap = EdgePress{direction, now};
    return false;
  }
  // With delay_ms = 250, a push begun at t switches on the first test at or after t + 250 ms.
  return since(e, in.pending_edge->since) >= std::chrono::milliseconds(s.delay_ms);
}

// When a held push must be tested again: never unless a recheck was asked for and no peer is being
// driven, at once without a recorded push, and otherwise when its dwell ends.
std::optional<net::Clock::TimePoint> edge_recheck_due(const Engine& e) {
  const auto& in = e.input;
  if (!in.recheck_edge || in.controlled) return std::nullopt;
  if (!in.pending_edge) return e.clock->now();
  return in.pending_edge->since + std::chrono::milliseconds(e.settings.switching.delay_ms);
}

void edge_test(Engine& e, double x, double y, double dx, double dy) {
  auto& in = e.input;
  const auto& s = e.settings.switching;
  // Cleared on every test; set again only when a dwell is still running.
  in.recheck_edge = false;
  if (!s.enabled || in.locked || in.paused || in.controller || e.registry.peer_sessions.empty()) {
    in.pending_edge.reset();
    return;
  }
  const WorldScreen* from = screen_at(e.world, e.own_id, x, y);
  // A point on none of this computer's screens leaves the recorded push as it was.
  if (from == nullptr) return;
  const Rect rect = from->own_rect();
  const auto edges = pushed_edges(rect, x, y, dx, dy, e.platform->edge_requires_motion());
  if (edges.size == 0) {
    in.pending_edge.reset();
    return;
  }
  // Edges come left, right, up, down; the first one that leads to a switchable peer decides, and
  // the test ends there whether or not the gate opens.
  for (EdgeDirection direction : edges) {
    if (own_screen_holds(e, probe(direction, x, y)) || in_dead_corner(s, rect, direction, x, y)) continue;
    auto target = cross_edge(e.world, *from, direction, x, y, s.edge_mapping == config::EdgeMapping::proportional);
    if (!target || target->device_id == e.own_id || !peer_switchable(e, target->device_id)) continue;
    const bool dragging = platform::hook_held_buttons(*e.hook_shared) != 0;
    if (!switch_gate(e, direction, dragging)) {
      // Only dwell mode asks for a recheck; a double tap needs a fresh push anyway.
      if (s.delay_ms > 0 && !s.double_tap) in.recheck_edge = true;
      return;
    }
    // Checked only after the gate has opened.
    if (s.block_fullscreen && e.platform->fullscreen_active()) return;
    in.leave_point = Point{x, y};
    switch_to_peer(e, target->device_id, target->x, target->y);
    return;
  }
}

}  // namespace quolla::engine
