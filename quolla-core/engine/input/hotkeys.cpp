// The four hotkeys: lock, bring home, next computer, pause; the lock and pause commands share
// them.
#include <algorithm>
#include <cctype>

#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/input/input.hpp"
#include "quolla-core/engine/notices.hpp"

namespace quolla::engine {
namespace {

// Lock only flips the flag and leaves any driven peer driven; remote_crossing refuses every
// crossing while it is set.
void toggle_lock(Engine& e) {
  auto& locked = e.input.locked;
  locked = !locked;
  if (locked) {
    post_toast(e, "info", "Cursor locked", "The cursor stays on this screen until you unlock it.");
  } else {
    post_toast(e, "info", "Cursor unlocked", "Move across a shared edge to switch computers.");
  }
}

// Pausing brings control home before telling the user, so keyboard and mouse stop going to a
// driven peer; resuming only clears the flag.
void toggle_pause(Engine& e) {
  auto& paused = e.input.paused;
  paused = !paused;
  if (paused) {
    bring_control_home(e);
    post_toast(e, "info", "Sharing paused", "Your keyboard and mouse stay on this computer.");
  } else {
    post_toast(e, "info", "Sharing resumed", "Move across a shared edge to switch computers.");
  }
}

// Each char goes to std::tolower as unsigned char, so non-ASCII bytes never reach it as negative
// values.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// This computer, then every connected and enabled peer by name and id; the next one after the
// computer now driven (or this one) gets keyboard and mouse.
void next_device(Engine& e) {
  std::vector<std::pair<std::string, std::string>> peers;  // (lower-case name, id)
  for (const auto& [id, session] : e.registry.peer_sessions)
    if (peer_switchable(e, id)) peers.emplace_back(lower(e.trust.peers.at(id).name), id);
  if (peers.empty()) return;
  // Sorts by lower-case name, with ids breaking ties, so the cycle order ignores case and stays
  // the same from one press to the next.
  std::sort(peers.begin(), peers.end());

  std::vector<std::string> ring{e.own_id};
  for (auto& p : peers) ring.push_back(std::move(p.second));
  const std::string& current = e.input.controlled ? *e.input.controlled : e.own_id;
  auto at = std::find(ring.begin(), ring.end(), current);
  // Example: ring [own, A, B]; driven B wraps to own, own goes to A. A driven peer no longer in
  // the ring gives ring[1], the first peer by name.
  const std::string next = at == ring.end() ? ring[1] : (at + 1 == ring.end() ? ring.front() : *(at + 1));

  if (next == e.own_id) return bring_control_home(e);
  const SessionEntry* session = current_session(e, next);
  if (session == nullptr || session->screens.empty()) return;  // nowhere to put the pointer
  const auto& screens = session->screens;
  auto target = std::find_if(screens.begin(), screens.end(), [](const Screen& s) { return s.primary; });
  if (target == screens.end()) target = screens.begin();
  // Moving on from a driven peer tells it to leave. Leaving this computer records the cursor so
  // that return_point can bring it back near there.
  if (e.input.controlled) {
    send_to_peer(e, *e.input.controlled, protocol::Leave{});
  } else {
    auto at_now = e.platform->cursor_pos();
    e.input.leave_point = Point{at_now.x, at_now.y};
  }
  // Example: a primary screen at x 1920, width 2560 puts the pointer at x 3200.
  switch_to_peer(e, next, target->x + target->width * 0.5, target->y + target->height * 0.5);
}

}  // namespace

void hotkey_action(Engine& e, platform::HotkeyAction action) {
  using A = platform::HotkeyAction;
  switch (action) {
    case A::lock_to_screen: toggle_lock(e); break;
    case A::bring_home: bring_control_home(e); break;
    case A::next_device: next_device(e); break;
    case A::pause_sharing: toggle_pause(e); break;
  }
  e.dirty = true;
}

// The table built from settings goes into the hooks' shared state before the platform is told it
// changed.
void apply_hotkeys(Engine& e) {
  auto table = platform::hotkey_entries(e.settings.hotkeys);
  platform::set_hotkeys(*e.hook_shared, table);
  e.platform->hotkeys_changed();
}

}  // namespace quolla::engine
