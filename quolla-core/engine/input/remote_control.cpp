// Being driven: what the controlling peer sends is checked and injected, and everything injected
// as pressed is released when its control ends.
#include <cmath>

#include "quolla-core/engine/clip_sync.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/input/input.hpp"

namespace quolla::engine {
namespace {

namespace inject = platform::inject;

bool finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

void inject_key(Engine& e, std::uint32_t usage, bool pressed) { e.platform->inject_input(inject::Key{pressed, usage}); }

// A key from the controller: presses are remembered so that they can be released later; a
// release of a key it never pressed here is dropped, so it cannot release what the local user
// holds. Keys the key map does not know cannot be injected and are never held.
void remote_key(Engine& e, const std::string& sender, std::uint32_t usage, bool pressed) {
  usage = keymap::remap_modifier(modifier_map_for(e, sender), usage);
  if (pressed) {
    if (!keymap::is_known_usage(usage)) return;
    e.input.remote_keys.insert(usage);
    inject_key(e, usage, true);
  } else if (e.input.remote_keys.erase(usage) != 0) {
    inject_key(e, usage, false);
  }
}

void remote_button(Engine& e, MouseButton button, bool pressed) {
  auto& held = e.input.injected_buttons;
  const std::uint8_t bit = platform::button_bit(button);
  if (!pressed && !(held & bit)) return;
  held = pressed ? (held | bit) : (held & ~bit);
  e.platform->inject_input(inject::Button{button, pressed});
}

// Relative motion in whole pixels; the fractions carry into the next message so that slow motion
// is not lost to rounding.
void remote_move_by(Engine& e, double dx, double dy) {
  auto& rem = e.input.move_rem;
  dx += rem.x;
  dy += rem.y;
  const double whole_x = std::trunc(dx), whole_y = std::trunc(dy);
  rem = Point{dx - whole_x, dy - whole_y};
  if (whole_x != 0 || whole_y != 0) e.platform->inject_input(inject::MoveRel{whole_x, whole_y});
}

// Whether the sender drives this computer; its input counts towards the statistics.
bool from_controller(Engine& e, const std::string& sender) {
  if (e.input.controller != sender) return false;
  ++e.input.events_count;
  return true;
}

}  // namespace

void handle_peer_input(Engine& e, const std::string& sender, const protocol::Enter& m) {
  auto& in = e.input;
  if (!finite(m.x, m.y)) return;
  const Point p = clamp_to_screens(e.local_screens, m.x, m.y);
  if (in.controlled) {
    // Someone else now drives this computer: the peer driven from here is let go.
    send_to_peer(e, *in.controlled, protocol::Leave{});
    end_forwarding(e, p.x, p.y);
  }
  if (in.controller && *in.controller != sender) {
    clear_remote_controller(e);
    send_to_peer(e, *in.controller, protocol::TakeBack{});
  }
  if (in.controller != sender) in.move_rem = Point{};
  in.controller = sender;
  in.takeover_motion = 0;
  e.platform->inject_input(inject::MoveAbs{p.x, p.y});
  const auto map = modifier_map_for(e, sender);
  for (std::uint32_t usage : m.keys) {
    // Only modifiers travel with Enter; anything else in the list is not held for the peer.
    if (!keymap::is_modifier(usage)) continue;
    usage = keymap::remap_modifier(map, usage);
    if (in.remote_keys.insert(usage).second) inject_key(e, usage, true);
  }
  if (m.caps_lock) e.platform->inject_input(inject::CapsLock{*m.caps_lock});
  publish_pointer(e, e.own_id, p.x, p.y);
  e.dirty = true;
}

void handle_peer_input(Engine& e, const std::string& sender, const protocol::Leave&) {
  if (e.input.controller != sender) return;
  clear_remote_controller(e);
  e.input.controller.reset();
  // What was copied here while driven follows the user back, whatever the clipboard mode.
  push_clip_on_switch(e, sender);
  push_clip_files_on_switch(e, sender);
  e.dirty = true;
}

void handle_peer_input(Engine& e, const std::string& sender, const protocol::TakeBack&) {
  if (e.input.controlled != sender) return;
  // The peer's user took it back; no Leave is owed.
  auto p = return_point(e);
  end_forwarding(e, p.x, p.y);
}

// Input of the driving peer; from anyone else it is ignored, so a late message from an earlier
// controller cannot move anything.

void handle_peer_input(Engine& e, const std::string& sender, const protocol::PointerTo& m) {
  if (!from_controller(e, sender) || !finite(m.x, m.y)) return;
  const Point p = clamp_to_screens(e.local_screens, m.x, m.y);
  e.platform->inject_input(inject::MoveAbs{p.x, p.y});
  publish_pointer(e, e.own_id, p.x, p.y);
}

void handle_peer_input(Engine& e, const std::string& sender, const protocol::PointerBy& m) {
  if (from_controller(e, sender) && finite(m.dx, m.dy)) remote_move_by(e, m.dx, m.dy);
}

void handle_peer_input(Engine& e, const std::string& sender, const protocol::Button& m) {
  if (from_controller(e, sender)) remote_button(e, m.button, m.pressed);
}

void handle_peer_input(Engine& e, const std::string& sender, const protocol::Wheel& m) {
  if (from_controller(e, sender) && finite(m.dx, m.dy)) e.platform->inject_input(inject::Wheel{m.dx, m.dy});
}

void handle_peer_input(Engine& e, const std::string& sender, const protocol::Key& m) {
  if (from_controller(e, sender)) remote_key(e, sender, m.usage, m.pressed);
}

config::ModifierMap modifier_map_for(const Engine& e, const std::string& peer_id) {
  auto t = e.trust.peers.find(peer_id);
  if (t == e.trust.peers.end()) return config::ModifierMap{};
  return keymap::modifier_map(t->second.os, e.os, e.settings.keyboard);
}

void clear_remote_controller(Engine& e) {
  auto& in = e.input;
  for (std::uint32_t usage : std::exchange(in.remote_keys, {})) inject_key(e, usage, false);
  const std::uint8_t held = std::exchange(in.injected_buttons, 0);
  for (auto b : {MouseButton::left, MouseButton::right, MouseButton::middle, MouseButton::x1, MouseButton::x2})
    if (held & platform::button_bit(b)) e.platform->inject_input(inject::Button{b, false});
  in.move_rem = Point{};
}

void take_control_back(Engine& e) {
  auto& in = e.input;
  if (!in.controller) return;
  const std::string was = *std::exchange(in.controller, std::nullopt);
  clear_remote_controller(e);
  send_to_peer(e, was, protocol::TakeBack{});
  in.takeover_motion = 0;
  e.dirty = true;
}

}  // namespace quolla::engine
