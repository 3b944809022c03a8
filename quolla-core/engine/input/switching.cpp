// Control leaving this computer for a peer, and coming home again.
#include <algorithm>

#include "quolla-core/engine/clip_sync.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/input/input.hpp"

namespace quolla::engine {

void switch_to_peer(Engine& e, const std::string& peer_id, double x, double y) {
  auto& in = e.input;
  protocol::Enter enter{x, y, keymap::modifier_usages(in.modifier_bits), std::nullopt};
  if (e.settings.keyboard.sync_caps_lock) enter.caps_lock = e.platform->caps_lock_state();
  if (!in.controlled) {
    // Control leaves this computer now; moving on from one peer to the next keeps both as they are.
    platform::set_hook_forwarding(*e.hook_shared, true);
    e.platform->hide_cursor();
  }
  in.pending_edge.reset();
  in.forwarded_buttons = 0;
  in.controlled = peer_id;
  in.remote_pos = Point{x, y};
  send_to_peer(e, peer_id, std::move(enter));
  push_clip_on_switch(e, peer_id);
  push_clip_files_on_switch(e, peer_id);
  (void)e.out.ui_events.push(ui::Controlling{peer_name(e, peer_id)});
  publish_pointer(e, peer_id, x, y);
  e.dirty = true;
}

void end_forwarding(Engine& e, double x, double y) {
  auto& in = e.input;
  in.controlled.reset();
  in.pending_edge.reset();
  in.forwarded_buttons = 0;
  platform::set_hook_forwarding(*e.hook_shared, false);
  e.platform->show_cursor(x, y);
  (void)e.out.ui_events.push(ui::Controlling{});
  e.dirty = true;
}

void bring_cursor_home(Engine& e, double x, double y) {
  if (e.input.controlled) send_to_peer(e, *e.input.controlled, protocol::Leave{});
  end_forwarding(e, x, y);
  publish_pointer(e, e.own_id, x, y);
}

namespace {

// Control of this computer by the peer ends, with what it held here released.
void end_control_by(Engine& e, const std::string& peer_id) {
  auto& in = e.input;
  if (in.controller != peer_id) return;
  clear_remote_controller(e);
  in.controller.reset();
  e.dirty = true;
}

}  // namespace

void release_control(Engine& e, const std::string& peer_id) {
  if (e.input.controlled == peer_id) {
    auto p = return_point(e);
    end_forwarding(e, p.x, p.y);
  }
  end_control_by(e, peer_id);
}

void move_control(Engine& e, const std::string& peer_id) {
  auto& in = e.input;
  // The driven peer released what it held as its old session went; entered again, it takes the
  // held modifiers anew. A driving peer enters again on its new session in the same way.
  if (in.controlled == peer_id) switch_to_peer(e, peer_id, in.remote_pos.x, in.remote_pos.y);
  end_control_by(e, peer_id);
}

void bring_control_home(Engine& e) {
  if (!e.input.controlled) return;
  auto p = return_point(e);
  bring_cursor_home(e, p.x, p.y);
}

void reset_input(Engine& e) {
  bring_control_home(e);
  clear_remote_controller(e);
  platform::set_hook_forwarding(*e.hook_shared, false);
  auto at = e.platform->cursor_pos();
  e.platform->show_cursor(at.x, at.y);
  e.registry.sessions.clear();
}

Point return_point(const Engine& e) {
  const auto& screens = e.local_screens;
  if (const auto& leave = e.input.leave_point) {
    for (const auto& s : screens) {
      if (!Rect{s.x, s.y, s.width, s.height}.contains(leave->x, leave->y)) continue;
      // A little inside, so the pointer does not cross straight back.
      const double m = std::min({24.0, s.width / 4, s.height / 4});
      return {std::clamp(leave->x, s.x + m, s.x + s.width - m), std::clamp(leave->y, s.y + m, s.y + s.height - m)};
    }
  }
  auto primary = std::find_if(screens.begin(), screens.end(), [](const Screen& s) { return s.primary; });
  if (primary == screens.end()) primary = screens.begin();
  if (primary == screens.end()) return {0, 0};
  return {primary->x + primary->width * 0.5, primary->y + primary->height * 0.5};
}

}  // namespace quolla::engine
