/*
 * Carries out the hook decisions declared alongside. Each key or button event updates HookShared
 * under its lock, chooses whether to swallow the event, and reaches the sink only after the lock
 * is released. set_hook_forwarding takes its snapshot of held keys and buttons under that same
 * lock, so a handler always sees the snapshot and the forwarding flag change together. Wheel and
 * motion read only the atomic flag. LastPointer and DownKeys are separate small trackers, one for
 * motion deltas and one for telling repeats from presses.
 */
#include "quolla-core/platform/hook_state.hpp"

#include <cstdlib>
#include <optional>

namespace quolla::platform {
namespace {

// First entry, in table order, whose key is this one and whose four modifier flags match the
// held modifiers exactly, either side counting.
std::optional<HotkeyAction> match_hotkey(std::span<const HotkeyEntry> hotkeys, std::uint32_t usage,
                                         std::uint8_t modifiers) {
  const bool ctrl = modifiers & keymap::kCtrlBits, shift = modifiers & keymap::kShiftBits;
  const bool alt = modifiers & keymap::kAltBits, meta = modifiers & keymap::kMetaBits;
  for (const auto& e : hotkeys) {
    if (e.usage == usage && e.ctrl == ctrl && e.shift == shift && e.alt == alt && e.meta == meta) return e.action;
  }
  return std::nullopt;
}

}  // namespace

std::uint8_t button_bit(MouseButton button) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(button)); }

std::shared_ptr<HookShared> new_hook_shared(HookEventSink events) {
  return std::make_shared<HookShared>(std::move(events));
}

std::array<HotkeyEntry, 4> hotkey_entries(const config::Hotkeys& h) {
  auto entry = [](HotkeyAction action, const config::Hotkey& k) {
    return HotkeyEntry{action, k.key, k.ctrl, k.shift, k.alt, k.meta};
  };
  return {entry(HotkeyAction::lock_to_screen, h.lock_to_screen), entry(HotkeyAction::bring_home, h.bring_home),
          entry(HotkeyAction::next_device, h.next_device), entry(HotkeyAction::pause_sharing, h.pause_sharing)};
}

// The table is filtered before the lock is taken, so the hook thread waits only for the swap;
// entries without a key (usage 0) are dropped.
void set_hotkeys(HookShared& shared, std::span<const HotkeyEntry> entries) {
  std::vector<HotkeyEntry> table;
  for (const auto& e : entries) {
    if (e.usage != 0) table.push_back(e);
  }
  std::lock_guard guard(shared.lock);
  shared.hotkeys = std::move(table);
}

void set_hook_forwarding(HookShared& shared, bool on) {
  std::lock_guard guard(shared.lock);
  if (on) {
    shared.keys_at_forward_start = shared.held_keys;
    shared.buttons_at_forward_start = shared.held_buttons;
  } else {
    shared.keys_at_forward_start.clear();
    shared.buttons_at_forward_start = 0;
  }
  // The flag is stored under the lock after the snapshot, so a key or button handler sees either
  // no forwarding, or forwarding with its snapshot already in place.
  shared.forwarding.store(on, std::memory_order_relaxed);
}

bool hook_forwarding(const HookShared& shared) { return shared.forwarding.load(std::memory_order_relaxed); }

std::uint8_t hook_held_buttons(HookShared& shared) {
  std::lock_guard guard(shared.lock);
  return shared.held_buttons;
}

void push_hook_event(const HookShared& shared, HookEvent event) {
  // The sink may be an empty function, so it is tested before being called.
  if (shared.events) shared.events(std::move(event));
}

bool hook_key_event(HookShared& shared, std::uint32_t usage, bool pressed, bool repeat) {
  HookEvent event = hook::Key{usage, pressed, repeat};
  bool swallow = false;
  {
    std::lock_guard guard(shared.lock);
    // Modifier state is updated before anything else, so modifier presses and releases are tracked
    // even when the event is then swallowed.
    const std::uint8_t bit = keymap::modifier_bit(usage);
    if (bit != 0) shared.modifiers = pressed ? (shared.modifiers | bit) : (shared.modifiers & ~bit);

    // A hotkey's key stays ours, repeats and release included.
    if (auto it = shared.swallowed.find(usage); it != shared.swallowed.end()) {
      // Repeats leave the entry in place and only the release removes it; the early return skips
      // the push below, so none of these events reach the engine.
      if (!pressed) shared.swallowed.erase(it);
      return true;
    }

    const bool forwarding = shared.forwarding.load(std::memory_order_relaxed);
    if (pressed) {
      std::optional<HotkeyAction> action;
      // Only a fresh press of a non-modifier can trigger a hotkey, matched against the modifiers
      // held at that moment.
      if (!repeat && bit == 0) action = match_hotkey(shared.hotkeys, usage, shared.modifiers);
      if (action) {
        shared.swallowed.insert(usage);
        event = hook::Hotkey{*action};
        swallow = true;
      } else if (forwarding) {
        // A press while forwarding is swallowed and is not added to held_keys, so its release is
        // later swallowed as well.
        swallow = true;
      } else {
        shared.held_keys.insert(usage);
      }
    } else if (forwarding && shared.keys_at_forward_start.erase(usage) != 0) {
      // The local system saw this key go down, so it must see it come up.
      shared.held_keys.erase(usage);
    } else if (forwarding) {
      swallow = true;
    } else {
      shared.held_keys.erase(usage);
    }
  }
  // The event is pushed outside the lock, so the sink never runs while hook state is held.
  push_hook_event(shared, std::move(event));
  return swallow;
}

bool hook_button_event(HookShared& shared, MouseButton button, bool pressed) {
  const std::uint8_t bit = button_bit(button);
  bool swallow = false;
  {
    std::lock_guard guard(shared.lock);
    if (shared.forwarding.load(std::memory_order_relaxed)) {
      // Only a button that was down when forwarding began gets its release through, and only once;
      // every other button event while forwarding is swallowed.
      if (!pressed && (shared.buttons_at_forward_start & bit)) {
        // Released locally what was pressed locally, such as the end of a drag.
        shared.buttons_at_forward_start &= ~bit;
        shared.held_buttons &= ~bit;
      } else {
        swallow = true;
      }
    } else if (pressed) {
      shared.held_buttons |= bit;
    } else {
      shared.held_buttons &= ~bit;
    }
  }
  push_hook_event(shared, hook::Button{button, pressed});
  return swallow;
}

hook::Wheel hook_wheel_event(std::int16_t delta, bool horizontal) {
  // Example: 120 gives 1.0 notch and fine false; 60 gives 0.5 and fine true; -240 gives -2.0 and
  // fine false.
  const double notches = delta / 120.0;
  const bool fine = std::abs(delta) % 120 != 0;
  return horizontal ? hook::Wheel{notches, 0, fine} : hook::Wheel{0, notches, fine};
}

bool hook_wheel(HookShared& shared, std::int16_t delta, bool horizontal) {
  push_hook_event(shared, hook_wheel_event(delta, horizontal));
  // The wheel is always reported, and it is swallowed exactly while forwarding.
  return hook_forwarding(shared);
}

std::optional<CursorPos> LastPointer::get() const {
  // The acquire load pairs with the release store in set, so once known_ reads true the
  // coordinates stored before it are visible.
  if (!known_.load(std::memory_order_acquire)) return std::nullopt;
  return CursorPos{x_.load(std::memory_order_relaxed), y_.load(std::memory_order_relaxed)};
}

void LastPointer::set(CursorPos at) {
  x_.store(at.x, std::memory_order_relaxed);
  y_.store(at.y, std::memory_order_relaxed);
  known_.store(true, std::memory_order_release);
}

bool hook_motion_event(HookShared& shared, LastPointer& last, CursorPos at, CursorPos cursor) {
  const bool forwarding = hook_forwarding(shared);
  hook::Motion motion{at.x, at.y, 0, 0};
  if (forwarding) {
    // Example: with the cursor parked at (500, 500) and the hook seeing (510, 497), the motion is
    // (500, 500) with delta (10, -3); LastPointer is left untouched while forwarding.
    motion = {cursor.x, cursor.y, at.x - cursor.x, at.y - cursor.y};
  } else {
    if (auto from = last.get()) {
      motion.dx = at.x - from->x;
      motion.dy = at.y - from->y;
    }
    // The very first motion outside forwarding has delta 0, 0, because there is no earlier
    // position yet.
    last.set(at);
  }
  push_hook_event(shared, motion);
  return forwarding;
}

bool DownKeys::track(std::uint32_t usage, bool pressed) {
  std::lock_guard guard(lock_);
  // insert reports false for a key that is already down, which marks the press as a repeat;
  // releasing a key not recorded as down is harmless and returns false.
  if (pressed) return !down_.insert(usage).second;
  down_.erase(usage);
  return false;
}

bool DownKeys::held(std::uint32_t usage) {
  std::lock_guard guard(lock_);
  return down_.count(usage) != 0;
}

}  // namespace quolla::platform
