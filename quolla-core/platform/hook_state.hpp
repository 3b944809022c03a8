#pragma once
// The state shared between the engine and the input hooks, and the decisions the hooks make with
// it for every event: report it, and let it reach the local system or swallow it. While input is
// forwarded to another computer keys, buttons, motion and wheel are swallowed locally; hotkeys
// are always swallowed; a key or button already held when forwarding began is released locally
// so that nothing stays stuck.
//
// The hooks run on their own thread and must answer at once, so they never wait on the engine:
// every decision takes only the short lock of HookShared, and events leave through a sink whose
// push never waits.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "quolla-core/config/settings.hpp"
#include "quolla-core/platform/keymap.hpp"
#include "quolla-core/platform/platform.hpp"

namespace quolla::platform {

// Takes a hook event to the engine. It must not block; once the engine is gone it drops events.
using HookEventSink = std::function<void(HookEvent)>;

struct HotkeyEntry {
  HotkeyAction action = HotkeyAction::lock_to_screen;
  std::uint32_t usage = 0;  // HID usage of the key, 0 for none
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  bool operator==(const HotkeyEntry&) const = default;
};

// Button bits: left 0x01, right 0x02, middle 0x04, x1 0x08, x2 0x10.
std::uint8_t button_bit(MouseButton button);

struct HookShared {
  explicit HookShared(HookEventSink sink) : events(std::move(sink)) {}

  const HookEventSink events;
  std::mutex lock;
  // Guarded by lock.
  std::vector<HotkeyEntry> hotkeys;                         // only entries with a key, in order
  std::unordered_set<std::uint32_t> swallowed;              // hotkey presses whose release is due
  std::unordered_set<std::uint32_t> held_keys;              // pressed locally, not yet released
  std::unordered_set<std::uint32_t> keys_at_forward_start;  // held_keys when forwarding began
  std::uint8_t modifiers = 0;
  std::uint8_t held_buttons = 0;
  std::uint8_t buttons_at_forward_start = 0;
  // Written under lock; the hooks' motion, wheel and synthesised-key paths read it without.
  std::atomic<bool> forwarding{false};
};

std::shared_ptr<HookShared> new_hook_shared(HookEventSink events);
// The four hotkeys of the settings as table entries, in action order.
std::array<HotkeyEntry, 4> hotkey_entries(const config::Hotkeys& hotkeys);
// Replaces the hotkey table with the entries that have a key, keeping their order.
void set_hotkeys(HookShared& shared, std::span<const HotkeyEntry> entries);
// On: the keys and buttons held now are remembered so that their releases still reach the local
// system. Off: that memory is cleared.
void set_hook_forwarding(HookShared& shared, bool on);
bool hook_forwarding(const HookShared& shared);
std::uint8_t hook_held_buttons(HookShared& shared);
void push_hook_event(const HookShared& shared, HookEvent event);

// The hooks' decisions: each reports the event as it should and returns whether to swallow it.
bool hook_key_event(HookShared& shared, std::uint32_t usage, bool pressed, bool repeat);
bool hook_button_event(HookShared& shared, MouseButton button, bool pressed);
// A wheel delta in the system's units (120 per notch), vertical or horizontal.
hook::Wheel hook_wheel_event(std::int16_t delta, bool horizontal);
bool hook_wheel(HookShared& shared, std::int16_t delta, bool horizontal);

// Where the mouse hook last saw the pointer, or where the program last put it (its warps and its
// injected moves); motion is measured from it while not forwarding, so a nudge of a pointer a
// peer has been driving counts as the nudge it is. Written by the hook thread and by the
// engine's cursor moves.
class LastPointer {
 public:
  std::optional<CursorPos> get() const;
  void set(CursorPos at);

 private:
  std::atomic<bool> known_{false};
  std::atomic<double> x_{0}, y_{0};
};

// A pointer motion to `at`. While forwarding the system's cursor stays parked at `cursor`, the
// motion is measured from there and swallowed; otherwise it is measured from the last position
// (none the first time) and passed on.
bool hook_motion_event(HookShared& shared, LastPointer& last, CursorPos at, CursorPos cursor);

// The keys currently down, to tell auto-repeat from a new press (the system reports both alike).
class DownKeys {
 public:
  // Records the event and returns whether it was a repeat.
  bool track(std::uint32_t usage, bool pressed);
  // Whether the user holds the key down now.
  bool held(std::uint32_t usage);

 private:
  std::mutex lock_;
  std::unordered_set<std::uint32_t> down_;
};

}  // namespace quolla::platform
