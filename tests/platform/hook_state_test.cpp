/*
 * Exercises the hook state that an input hook shares with the rest of the program. hook_key_event
 * and hook_button_event return whether an event is swallowed, and every reported event also
 * reaches the callback given to new_hook_shared. The Hooks helper collects those events in order,
 * so each test drives a sequence of presses and then compares what was reported. The tests cover
 * hotkey matching set by set_hotkeys, keys and buttons held while set_hook_forwarding changes,
 * wheel deltas measured in notches, and repeat detection by DownKeys.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "quolla-core/platform/hook_state.hpp"

namespace quolla::platform {
namespace {

constexpr std::uint32_t kA = 0x70004, kH = 0x7000B, kL = 0x7000F, kN = 0x70011;
constexpr std::uint32_t kLCtrl = 0x700E0, kLShift = 0x700E1, kLAlt = 0x700E2, kLMeta = 0x700E3;
constexpr std::uint32_t kRCtrl = 0x700E4, kRShift = 0x700E5, kRAlt = 0x700E6, kRMeta = 0x700E7;

using Events = std::vector<HookEvent>;

// A hook state whose events are collected in order.
struct Hooks {
  Hooks() = default;
  // Copying is deleted because the callback captures this; a copy would share the hook state and
  // keep pushing into the original's events.
  Hooks(const Hooks&) = delete;
  Hooks& operator=(const Hooks&) = delete;

  std::shared_ptr<HookShared> shared = new_hook_shared([this](HookEvent e) { events.push_back(std::move(e)); });
  Events events;

  bool key(std::uint32_t usage, bool pressed, bool repeat = false) {
    return hook_key_event(*shared, usage, pressed, repeat);
  }
  bool button(MouseButton b, bool pressed) { return hook_button_event(*shared, b, pressed); }
  // Returns the events collected so far and leaves the list empty for the next step.
  Events take() { return std::exchange(events, {}); }
};

// Lets TEST_F bodies call key, button and take directly on the fixture.
class HookStateTest : public ::testing::Test, protected Hooks {};

TEST(HookState, HotkeyMatchRules) {
  // The four flags after the key are, as the cases bear out, Control, Shift, Alt and Meta.
  const HotkeyEntry table[] = {
      {HotkeyAction::lock_to_screen, kL, true, true, true, false},
      {HotkeyAction::bring_home, kH, true, false, false, false},
      {HotkeyAction::next_device, kN, false, false, false, true},
      {HotkeyAction::pause_sharing, kLShift, true, false, false, false},  // a modifier as key
  };
  struct Case {
    const char* name;
    std::initializer_list<std::uint32_t> held;
    std::uint32_t key;
    bool repeat;
    std::optional<HotkeyAction> fires;
  };
  // Each case presses the held keys and then the key. A hotkey fires only when the held modifiers
  // are exactly the ones the entry asks for, with either side's key counting. An extra or missing
  // modifier, a repeat, or a modifier used as the key never fires.
  const Case cases[] = {
      {"left chord", {kLCtrl, kLShift, kLAlt}, kL, false, HotkeyAction::lock_to_screen},
      {"right chord", {kRCtrl, kRShift, kRAlt}, kL, false, HotkeyAction::lock_to_screen},
      {"mixed sides", {kRCtrl, kLShift, kRAlt}, kL, false, HotkeyAction::lock_to_screen},
      {"both controls", {kLCtrl, kRCtrl, kLShift, kLAlt}, kL, false, HotkeyAction::lock_to_screen},
      {"extra meta", {kLCtrl, kLShift, kLAlt, kLMeta}, kL, false, std::nullopt},
      {"alt missing", {kLCtrl, kLShift}, kL, false, std::nullopt},
      {"repeat", {kLCtrl, kLShift, kLAlt}, kL, true, std::nullopt},
      {"control only", {kRCtrl}, kH, false, HotkeyAction::bring_home},
      {"control and shift", {kLCtrl, kLShift}, kH, false, std::nullopt},
      {"no modifier", {}, kH, false, std::nullopt},
      {"meta", {kRMeta}, kN, false, HotkeyAction::next_device},
      {"modifier key", {kLCtrl}, kLShift, false, std::nullopt},
      {"other key", {kLCtrl}, kA, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state for each case, so keys held in one case are not still down in the next.
    Hooks t;
    set_hotkeys(*t.shared, table);
    // Modifier presses are reported but never swallowed.
    for (auto m : c.held) EXPECT_FALSE(t.key(m, true));
    // Drops the modifier events so only the key's own outcome is compared.
    t.take();
    const bool swallowed = t.key(c.key, true, c.repeat);
    // A key is swallowed exactly when a hotkey fires; it is then reported only as a Hotkey event,
    // and otherwise as the plain Key event.
    EXPECT_EQ(swallowed, c.fires.has_value());
    if (c.fires) {
      EXPECT_EQ(t.take(), Events{hook::Hotkey{*c.fires}});
    } else {
      EXPECT_EQ(t.take(), Events{(hook::Key{c.key, true, c.repeat})});
    }
  }
}

// An entry with key 0 is left out of the table, and of two entries on the same key and modifiers
// the first one listed wins.
TEST_F(HookStateTest, HotkeyTableKeepsKeyedEntriesInOrder) {
  const HotkeyEntry entries[] = {
      {HotkeyAction::lock_to_screen, 0, true, false, false, false},
      {HotkeyAction::bring_home, kL, true, false, false, false},
      {HotkeyAction::next_device, kL, true, false, false, false},
  };
  set_hotkeys(*shared, entries);
  {
    // The table is read under the state's own lock.
    std::lock_guard lock(shared->lock);
    EXPECT_EQ(shared->hotkeys.size(), 2u);
  }
  // Control is pressed without checking the result, and take discards its event.
  key(kLCtrl, true);
  take();
  EXPECT_TRUE(key(kL, true));
  EXPECT_EQ(take(), Events{hook::Hotkey{HotkeyAction::bring_home}});
}

// After a hotkey fires, that key's repeats and its release are swallowed and unreported, while the
// modifiers pass through as usual.
TEST_F(HookStateTest, HotkeyKeyStaysSwallowedUntilItsRelease) {
  const HotkeyEntry lock{HotkeyAction::lock_to_screen, kL, true, true, true, false};
  set_hotkeys(*shared, std::span(&lock, 1));
  for (auto m : {kLCtrl, kLShift, kLAlt}) EXPECT_FALSE(key(m, true));
  EXPECT_TRUE(key(kL, true));
  EXPECT_TRUE(key(kL, true, true));
  EXPECT_TRUE(key(kL, true, true));
  EXPECT_TRUE(key(kL, false));
  for (auto m : {kLCtrl, kLShift, kLAlt}) EXPECT_FALSE(key(m, false));
  EXPECT_EQ(take(),
            (Events{hook::Key{kLCtrl, true, false}, hook::Key{kLShift, true, false}, hook::Key{kLAlt, true, false},
                    hook::Hotkey{HotkeyAction::lock_to_screen}, hook::Key{kLCtrl, false, false},
                    hook::Key{kLShift, false, false}, hook::Key{kLAlt, false, false}}));
  // Released, L is an ordinary key again.
  EXPECT_FALSE(key(kL, true));
  EXPECT_EQ(take(), Events{(hook::Key{kL, true, false})});
}

// A key pressed before forwarding began is released locally, even while forwarding. A key pressed
// while forwarding counts as released at home once forwarding stops. Every event is still
// reported.
TEST_F(HookStateTest, KeysHeldAcrossForwardingChangesReleaseLocally) {
  constexpr std::uint32_t kB = 0x70005;
  EXPECT_FALSE(key(kA, true));
  set_hook_forwarding(*shared, true);
  EXPECT_TRUE(key(kA, true, true));  // repeats go to the peer only
  EXPECT_TRUE(key(kB, true));
  EXPECT_FALSE(key(kA, false));  // the local system saw A go down
  set_hook_forwarding(*shared, false);
  EXPECT_FALSE(key(kB, false));  // pressed on the peer, released at home
  EXPECT_EQ(take(), (Events{hook::Key{kA, true, false}, hook::Key{kA, true, true}, hook::Key{kB, true, false},
                            hook::Key{kA, false, false}, hook::Key{kB, false, false}}));
  // An empty set shows that each recorded press was matched by its release.
  std::lock_guard lock(shared->lock);
  EXPECT_TRUE(shared->held_keys.empty());
}

TEST_F(HookStateTest, KeyPressedAndReleasedWhileForwardingIsSwallowed) {
  set_hook_forwarding(*shared, true);
  // Both the press and the release go to the peer only.
  EXPECT_TRUE(key(kA, true));
  EXPECT_TRUE(key(kA, false));
  EXPECT_EQ(take(), (Events{hook::Key{kA, true, false}, hook::Key{kA, false, false}}));
}

// hook_held_buttons is a mask of buttons held locally, with left as 0x01 and x2 as 0x10 here.
// Buttons pressed while forwarding never enter it, so the mask drops to 0 while right is still
// down. All seven button calls are reported.
TEST_F(HookStateTest, ButtonHeldWhenForwardingStartsIsReleasedLocally) {
  EXPECT_FALSE(button(MouseButton::left, true));
  EXPECT_EQ(hook_held_buttons(*shared), 0x01);
  set_hook_forwarding(*shared, true);
  EXPECT_TRUE(button(MouseButton::right, true));
  EXPECT_FALSE(button(MouseButton::left, false));  // the end of a local drag
  EXPECT_EQ(hook_held_buttons(*shared), 0);
  EXPECT_TRUE(button(MouseButton::left, true));
  EXPECT_TRUE(button(MouseButton::left, false));
  EXPECT_TRUE(button(MouseButton::right, false));
  set_hook_forwarding(*shared, false);
  EXPECT_FALSE(button(MouseButton::x2, true));
  EXPECT_EQ(hook_held_buttons(*shared), 0x10);
  EXPECT_EQ(take().size(), 7u);
}

// The delta is divided by 120 per notch, and a horizontal delta fills the first field. The last
// field is set when the delta is not a whole multiple of 120. For example, -240 gives -2 with the
// flag clear, and 60 gives 0.5 with the flag set.
TEST(HookWheel, DeltaInNotches) {
  struct Case {
    std::int16_t delta;
    bool horizontal;
    hook::Wheel wheel;
  };
  const Case cases[] = {
      {-240, false, {0, -2, false}},
      {60, false, {0, 0.5, true}},
      {120, true, {1, 0, false}},
      {-32768, false, {0, -32768 / 120.0, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(hook_wheel_event(c.delta, c.horizontal), c.wheel) << c.delta;
}

// track returns true only for a press of a key that is already down, and a release forgets the
// key.
TEST(DownKeys, TellsRepeatFromNewPress) {
  DownKeys down;
  EXPECT_FALSE(down.track(kA, true));
  EXPECT_TRUE(down.track(kA, true));
  EXPECT_FALSE(down.track(kH, true));
  EXPECT_FALSE(down.track(kA, false));
  EXPECT_FALSE(down.track(kA, true));
}

}  // namespace
}  // namespace quolla::platform
