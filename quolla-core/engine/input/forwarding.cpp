// What the hooks report, on the engine: local motion feeds the edge test; while a peer is driven,
// motion is scaled and tracked on its screens, and buttons, wheel and keys are forwarded to it.
#include <array>
#include <cmath>

#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/input/input.hpp"
#include "quolla-core/overloaded.hpp"

namespace quolla::engine {
namespace {

constexpr auto kPointerInterval = std::chrono::milliseconds(33);
// Local motion, in pixels summed over both axes, that takes control back from a driving peer.
constexpr double kTakeoverMotion = 6.0;
// The most screens a peer may report (the session messages cut longer lists).
constexpr std::size_t kMaxPeerScreens = 16;

// A reported scale, where a usable one: a scale of 0, below or far above any display's is 1.
double usable_scale(double scale) { return scale > 0 && scale <= 16 ? scale : 1.0; }

double local_scale(const Engine& e) {
  if (e.os == Os::macos || e.local_screens.empty()) return 1.0;
  auto primary = std::find_if(e.local_screens.begin(), e.local_screens.end(), [](const Screen& s) { return s.primary; });
  return usable_scale(primary == e.local_screens.end() ? e.local_screens.front().scale : primary->scale);
}

// The scale of the peer's screen under its pointer, as the peer reported it.
double remote_scale(Engine& e, const std::string& peer) {
  if (auto t = e.trust.peers.find(peer); t != e.trust.peers.end() && t->second.os == Os::macos) return 1.0;
  const WorldScreen* ws = screen_at(e.world, peer, e.input.remote_pos.x, e.input.remote_pos.y);
  const SessionEntry* session = current_session(e, peer);
  if (ws == nullptr || session == nullptr) return 1.0;
  for (const auto& s : session->screens)
    if (s.x == ws->x && s.y == ws->y && s.width == ws->width && s.height == ws->height) return usable_scale(s.scale);
  return 1.0;
}

void move_remote_pointer(Engine& e, const std::string& peer, Point p, double dx, double dy) {
  e.input.remote_pos = p;
  if (e.settings.mouse.relative_movement) {
    send_to_peer(e, peer, protocol::PointerBy{dx, dy});
  } else {
    send_to_peer(e, peer, protocol::PointerTo{p.x, p.y});
  }
  publish_pointer(e, peer, p.x, p.y);
}

// At the driven peer's outer edge: the neighbour across it, this computer or another peer.
std::optional<std::pair<EdgeDirection, Landing>> remote_crossing(const Engine& e, const std::string& peer,
                                                                 const MoveResult::Edge& edge) {
  const auto& in = e.input;
  const auto& s = e.settings.switching;
  if (in.locked || in.paused || !s.enabled) return std::nullopt;
  const WorldScreen* screen = screen_at(e.world, peer, edge.x, edge.y);
  if (screen == nullptr) return std::nullopt;
  for (EdgeDirection direction : edge.directions) {
    if (in_dead_corner(s, screen->own_rect(), direction, edge.x, edge.y)) continue;
    auto landing = cross_edge(e.world, *screen, direction, edge.x, edge.y,
                              s.edge_mapping == config::EdgeMapping::proportional);
    if (!landing || landing->device_id == peer) continue;
    if (landing->device_id == e.own_id || peer_switchable(e, landing->device_id))
      return std::pair{direction, std::move(*landing)};
  }
  return std::nullopt;
}

void remote_motion(Engine& e, const std::string& peer, double dx, double dy) {
  auto& in = e.input;
  const double gain = remote_scale(e, peer) * e.settings.mouse.pointer_speed, over = local_scale(e);
  const double sdx = dx * gain / over, sdy = dy * gain / over;
  if (sdx == 0 && sdy == 0) return;
  ++in.events_count;

  std::array<Rect, kMaxPeerScreens> rects;
  std::size_t n = 0;
  for (const auto& ws : e.world.screens)
    if (ws.device_id == peer && n < rects.size()) rects[n++] = ws.own_rect();
  const auto moved = move_pointer(std::span<const Rect>(rects.data(), n), in.remote_pos.x, in.remote_pos.y, sdx, sdy);

  if (auto* inside = std::get_if<MoveResult::Inside>(&moved.value)) {
    in.pending_edge.reset();
    return move_remote_pointer(e, peer, Point{inside->x, inside->y}, sdx, sdy);
  }
  const auto& edge = std::get<MoveResult::Edge>(moved.value);
  if (auto crossing = remote_crossing(e, peer, edge);
      crossing && switch_gate(e, crossing->first, in.forwarded_buttons != 0)) {
    const Landing& to = crossing->second;
    if (to.device_id == e.own_id) return bring_cursor_home(e, to.x, to.y);
    send_to_peer(e, peer, protocol::Leave{});
    return switch_to_peer(e, to.device_id, to.x, to.y);
  }
  move_remote_pointer(e, peer, Point{edge.x, edge.y}, sdx, sdy);
}

void motion(Engine& e, const platform::hook::Motion& m) {
  auto& in = e.input;
  if (in.controlled) return remote_motion(e, *in.controlled, m.dx, m.dy);
  if (!in.controller) {
    if (!e.registry.peer_sessions.empty()) publish_pointer(e, e.own_id, m.x, m.y);
    return edge_test(e, m.x, m.y, m.dx, m.dy);
  }
  if (!e.settings.switching.local_input_takes_over) return;
  in.takeover_motion += std::abs(m.dx) + std::abs(m.dy);
  if (in.takeover_motion > kTakeoverMotion) take_control_back(e);
}

void button(Engine& e, const platform::hook::Button& b) {
  auto& in = e.input;
  if (!in.controlled) {
    if (b.pressed && in.controller && e.settings.switching.local_input_takes_over) take_control_back(e);
    return;
  }
  const std::uint8_t bit = platform::button_bit(b.button);
  in.forwarded_buttons = b.pressed ? (in.forwarded_buttons | bit) : (in.forwarded_buttons & ~bit);
  ++in.events_count;
  send_to_peer(e, *in.controlled, protocol::Button{b.button, b.pressed});
}

void wheel(Engine& e, const platform::hook::Wheel& w) {
  auto& in = e.input;
  if (!in.controlled) return;
  const auto& mouse = e.settings.mouse;
  double wx = w.dx * mouse.scroll_speed, wy = w.dy * mouse.scroll_speed;
  if (mouse.invert_horizontal) wx = -wx;
  if (mouse.invert_vertical) wy = -wy;
  bool fine = w.fine;
  if (!mouse.smooth_scrolling) {
    // Whole notches only; the fractions wait for the next turn.
    wx += in.wheel_rem.x;
    wy += in.wheel_rem.y;
    const double whole_x = std::trunc(wx), whole_y = std::trunc(wy);
    in.wheel_rem = Point{wx - whole_x, wy - whole_y};
    wx = whole_x;
    wy = whole_y;
    fine = false;
    if (wx == 0 && wy == 0) return;
  }
  ++in.events_count;
  send_to_peer(e, *in.controlled, protocol::Wheel{wx, wy, fine});
}

void key(Engine& e, const platform::hook::Key& k) {
  auto& in = e.input;
  const std::uint8_t bit = keymap::modifier_bit(k.usage);
  if (bit != 0) in.modifier_bits = k.pressed ? (in.modifier_bits | bit) : (in.modifier_bits & ~bit);
  if (!in.controlled) return;
  if ((k.usage & 0xFFFF0000) == keymap::kConsumerPage && !e.settings.keyboard.forward_media_keys) {
    // The hook swallowed it while forwarding; it was meant for this computer.
    return e.platform->inject_input(platform::inject::Key{k.pressed, k.usage});
  }
  ++in.events_count;
  send_to_peer(e, *in.controlled, protocol::Key{k.usage, k.pressed, k.repeat});
}

void hooks_failed(Engine& e, std::string message) {
  e.input.capture_state = CaptureState::failed;
  e.input.capture_detail = std::move(message);
  // The hooks can no longer swallow local input, so it cannot go to a peer either.
  bring_control_home(e);
  e.dirty = true;
}

}  // namespace

void publish_pointer(Engine& e, const std::string& device, double x, double y) {
  auto& at = e.input.pointer_published_at;
  const auto now = e.clock->now();
  if (at && (now < *at || now - *at < kPointerInterval)) return;
  at = now;
  (void)e.out.ui_events.push(ui::Pointer{device, x, y});
}

void handle_hook_event(Engine& e, platform::HookEvent event) {
  namespace hook = platform::hook;
  std::visit(Overloaded{
                 [&](const hook::Motion& m) { motion(e, m); },
                 [&](const hook::Button& b) { button(e, b); },
                 [&](const hook::Wheel& w) { wheel(e, w); },
                 [&](const hook::Key& k) { key(e, k); },
                 [&](const hook::Hotkey& h) { hotkey_action(e, h.action); },
                 [&](hook::Failed& f) { hooks_failed(e, std::move(f.message)); },
                 [&](const hook::Running&) {
                   e.input.capture_state = CaptureState::running;
                   e.input.capture_detail.reset();
                   e.dirty = true;
                 },
             },
             event);
}

}  // namespace quolla::engine
