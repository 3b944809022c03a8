/*
 * Translates key identities between the usage numbers the program passes around and each
 * platform's codes: scan codes and virtual keys, evdev codes, and the code names and labels of the
 * key table. Two constant tables hold one row per key, keyboard keys and consumer keys. Lookups by
 * usage go straight to a row, while lookups from scan or evdev codes go through an index built
 * from those tables on first use. A few keys bypass the tables in both directions. Modifier
 * helpers turn usages into bits and remap modifier groups when exactly one side runs macOS.
 */
#include "quolla-core/platform/keymap.hpp"

#include <algorithm>
#include <utility>

namespace quolla::keymap {
namespace {

// Row order matters: wherever two rows would share an index slot, the first one wins. Every usage
// id here is below 256, and scans written as 0xE0xx count as extended.
constexpr KeyRow kKeys[] = {
    {"KeyA", 0x04, 0x1E, 0x00, 30, "A"},
    {"KeyB", 0x05, 0x30, 0x0B, 48, "B"},
    {"KeyC", 0x06, 0x2E, 0x08, 46, "C"},
    {"KeyD", 0x07, 0x20, 0x02, 32, "D"},
    {"KeyE", 0x08, 0x12, 0x0E, 18, "E"},
    {"KeyF", 0x09, 0x21, 0x03, 33, "F"},
    {"KeyG", 0x0A, 0x22, 0x05, 34, "G"},
    {"KeyH", 0x0B, 0x23, 0x04, 35, "H"},
    {"KeyI", 0x0C, 0x17, 0x22, 23, "I"},
    {"KeyJ", 0x0D, 0x24, 0x26, 36, "J"},
    {"KeyK", 0x0E, 0x25, 0x28, 37, "K"},
    {"KeyL", 0x0F, 0x26, 0x25, 38, "L"},
    {"KeyM", 0x10, 0x32, 0x2E, 50, "M"},
    {"KeyN", 0x11, 0x31, 0x2D, 49, "N"},
    {"KeyO", 0x12, 0x18, 0x1F, 24, "O"},
    {"KeyP", 0x13, 0x19, 0x23, 25, "P"},
    {"KeyQ", 0x14, 0x10, 0x0C, 16, "Q"},
    {"KeyR", 0x15, 0x13, 0x0F, 19, "R"},
    {"KeyS", 0x16, 0x1F, 0x01, 31, "S"},
    {"KeyT", 0x17, 0x14, 0x11, 20, "T"},
    {"KeyU", 0x18, 0x16, 0x20, 22, "U"},
    {"KeyV", 0x19, 0x2F, 0x09, 47, "V"},
    {"KeyW", 0x1A, 0x11, 0x0D, 17, "W"},
    {"KeyX", 0x1B, 0x2D, 0x07, 45, "X"},
    {"KeyY", 0x1C, 0x15, 0x10, 21, "Y"},
    {"KeyZ", 0x1D, 0x2C, 0x06, 44, "Z"},
    {"Digit1", 0x1E, 0x02, 0x12, 2, "1"},
    {"Digit2", 0x1F, 0x03, 0x13, 3, "2"},
    {"Digit3", 0x20, 0x04, 0x14, 4, "3"},
    {"Digit4", 0x21, 0x05, 0x15, 5, "4"},
    {"Digit5", 0x22, 0x06, 0x17, 6, "5"},
    {"Digit6", 0x23, 0x07, 0x16, 7, "6"},
    {"Digit7", 0x24, 0x08, 0x1A, 8, "7"},
    {"Digit8", 0x25, 0x09, 0x1C, 9, "8"},
    {"Digit9", 0x26, 0x0A, 0x19, 10, "9"},
    {"Digit0", 0x27, 0x0B, 0x1D, 11, "0"},
    {"Enter", 0x28, 0x1C, 0x24, 28, "Return"},
    {"Escape", 0x29, 0x01, 0x35, 1, "Esc"},
    {"Backspace", 0x2A, 0x0E, 0x33, 14, "Backspace"},
    {"Tab", 0x2B, 0x0F, 0x30, 15, "Tab"},
    {"Space", 0x2C, 0x39, 0x31, 57, "Space"},
    {"Minus", 0x2D, 0x0C, 0x1B, 12, "-"},
    {"Equal", 0x2E, 0x0D, 0x18, 13, "="},
    {"BracketLeft", 0x2F, 0x1A, 0x21, 26, "["},
    {"BracketRight", 0x30, 0x1B, 0x1E, 27, "]"},
    {"Backslash", 0x31, 0x2B, 0x2A, 43, "\\"},
    {"Semicolon", 0x33, 0x27, 0x29, 39, ";"},
    {"Quote", 0x34, 0x28, 0x27, 40, "'"},
    {"Backquote", 0x35, 0x29, 0x32, 41, "`"},
    {"Comma", 0x36, 0x33, 0x2B, 51, ","},
    {"Period", 0x37, 0x34, 0x2F, 52, "."},
    {"Slash", 0x38, 0x35, 0x2C, 53, "/"},
    {"CapsLock", 0x39, 0x3A, 0x39, 58, "Caps Lock"},
    {"F1", 0x3A, 0x3B, 0x7A, 59, "F1"},
    {"F2", 0x3B, 0x3C, 0x78, 60, "F2"},
    {"F3", 0x3C, 0x3D, 0x63, 61, "F3"},
    {"F4", 0x3D, 0x3E, 0x76, 62, "F4"},
    {"F5", 0x3E, 0x3F, 0x60, 63, "F5"},
    {"F6", 0x3F, 0x40, 0x61, 64, "F6"},
    {"F7", 0x40, 0x41, 0x62, 65, "F7"},
    {"F8", 0x41, 0x42, 0x64, 66, "F8"},
    {"F9", 0x42, 0x43, 0x65, 67, "F9"},
    {"F10", 0x43, 0x44, 0x6D, 68, "F10"},
    {"F11", 0x44, 0x57, 0x67, 87, "F11"},
    {"F12", 0x45, 0x58, 0x6F, 88, "F12"},
    {"PrintScreen", 0x46, 0xE037, kNone, 99, "Print Screen"},
    {"ScrollLock", 0x47, 0x46, kNone, 70, "Scroll Lock"},
    {"Pause", 0x48, 0x0045, kNone, 119, "Pause"},
    {"Insert", 0x49, 0xE052, 0x72, 110, "Insert"},
    {"Home", 0x4A, 0xE047, 0x73, 102, "Home"},
    {"PageUp", 0x4B, 0xE049, 0x74, 104, "Page Up"},
    {"Delete", 0x4C, 0xE053, 0x75, 111, "Delete"},
    {"End", 0x4D, 0xE04F, 0x77, 107, "End"},
    {"PageDown", 0x4E, 0xE051, 0x79, 109, "Page Down"},
    {"ArrowRight", 0x4F, 0xE04D, 0x7C, 106, "\u2192"},
    {"ArrowLeft", 0x50, 0xE04B, 0x7B, 105, "\u2190"},
    {"ArrowDown", 0x51, 0xE050, 0x7D, 108, "\u2193"},
    {"ArrowUp", 0x52, 0xE048, 0x7E, 103, "\u2191"},
    {"NumLock", 0x53, 0xE045, 0x47, 69, "Num Lock"},
    {"NumpadDivide", 0x54, 0xE035, 0x4B, 98, "Num /"},
    {"NumpadMultiply", 0x55, 0x37, 0x43, 55, "Num *"},
    {"NumpadSubtract", 0x56, 0x4A, 0x4E, 74, "Num -"},
    {"NumpadAdd", 0x57, 0x4E, 0x45, 78, "Num +"},
    {"NumpadEnter", 0x58, 0xE01C, 0x4C, 96, "Num Enter"},
    {"Numpad1", 0x59, 0x4F, 0x53, 79, "Num 1"},
    {"Numpad2", 0x5A, 0x50, 0x54, 80, "Num 2"},
    {"Numpad3", 0x5B, 0x51, 0x55, 81, "Num 3"},
    {"Numpad4", 0x5C, 0x4B, 0x56, 75, "Num 4"},
    {"Numpad5", 0x5D, 0x4C, 0x57, 76, "Num 5"},
    {"Numpad6", 0x5E, 0x4D, 0x58, 77, "Num 6"},
    {"Numpad7", 0x5F, 0x47, 0x59, 71, "Num 7"},
    {"Numpad8", 0x60, 0x48, 0x5B, 72, "Num 8"},
    {"Numpad9", 0x61, 0x49, 0x5C, 73, "Num 9"},
    {"Numpad0", 0x62, 0x52, 0x52, 82, "Num 0"},
    {"NumpadDecimal", 0x63, 0x53, 0x41, 83, "Num ."},
    {"IntlBackslash", 0x64, 0x56, 0x0A, 86, "\u00a7"},
    {"ContextMenu", 0x65, 0xE05D, 0x6E, 127, "Menu"},
    {"NumpadEqual", 0x67, 0x59, 0x51, 117, "Num ="},
    {"F13", 0x68, 0x64, 0x69, 183, "F13"},
    {"F14", 0x69, 0x65, 0x6B, 184, "F14"},
    {"F15", 0x6A, 0x66, 0x71, 185, "F15"},
    {"F16", 0x6B, 0x67, 0x6A, 186, "F16"},
    {"F17", 0x6C, 0x68, 0x40, 187, "F17"},
    {"F18", 0x6D, 0x69, 0x4F, 188, "F18"},
    {"F19", 0x6E, 0x6A, 0x50, 189, "F19"},
    {"F20", 0x6F, 0x6B, 0x5A, 190, "F20"},
    {"F21", 0x70, 0x6C, kNone, 191, "F21"},
    {"F22", 0x71, 0x6D, kNone, 192, "F22"},
    {"F23", 0x72, 0x6E, kNone, 193, "F23"},
    {"F24", 0x73, 0x76, kNone, 194, "F24"},
    {"NumpadComma", 0x85, 0x7E, 0x5F, 121, "Num ,"},
    {"IntlRo", 0x87, 0x73, 0x5E, 89, "Ro"},
    {"KanaMode", 0x88, 0x70, kNone, 93, "Kana"},
    {"IntlYen", 0x89, 0x7D, 0x5D, 124, "\u00a5"},
    {"Convert", 0x8A, 0x79, kNone, 92, "Convert"},
    {"NonConvert", 0x8B, 0x7B, kNone, 94, "NonConvert"},
    {"Lang1", 0x90, 0x72, 0x68, 122, "Lang1"},
    {"Lang2", 0x91, 0x71, 0x66, 123, "Lang2"},
    {"ControlLeft", 0xE0, 0x1D, 0x3B, 29, "Ctrl"},
    {"ShiftLeft", 0xE1, 0x2A, 0x38, 42, "Shift"},
    {"AltLeft", 0xE2, 0x38, 0x3A, 56, "Alt"},
    {"MetaLeft", 0xE3, 0xE05B, 0x37, 125, "Meta"},
    {"ControlRight", 0xE4, 0xE01D, 0x3E, 97, "Right Ctrl"},
    {"ShiftRight", 0xE5, 0x36, 0x3C, 54, "Right Shift"},
    {"AltRight", 0xE6, 0xE038, 0x3D, 100, "Right Alt"},
    {"MetaRight", 0xE7, 0xE05C, 0x36, 126, "Right Meta"},
};
// The count is pinned because index slots store position plus one in a uint8_t, and 126 + 1 fits.
static_assert(std::size(kKeys) == 126);

// Searched linearly by usage. kNone marks a code a row lacks, and usage_to_key skips rows whose
// virtual key is kNone.
constexpr ConsumerRow kConsumer[] = {
    {"MediaPlayPause", 0xCD, 0xB3, 0xE022, 16, 164, "Play/Pause"},
    {"MediaTrackNext", 0xB5, 0xB0, 0xE019, 17, 163, "Next Track"},
    {"MediaTrackPrevious", 0xB6, 0xB1, 0xE010, 18, 165, "Previous Track"},
    {"MediaStop", 0xB7, 0xB2, 0xE024, kNone, 166, "Stop"},
    {"AudioVolumeMute", 0xE2, 0xAD, 0xE020, 7, 113, "Mute"},
    {"AudioVolumeUp", 0xE9, 0xAF, 0xE030, 0, 115, "Volume Up"},
    {"AudioVolumeDown", 0xEA, 0xAE, 0xE02E, 1, 114, "Volume Down"},
    {"BrightnessUp", 0x6F, kNone, kNone, 2, 225, "Brightness Up"},
    {"BrightnessDown", 0x70, kNone, kNone, 3, 224, "Brightness Down"},
};

// Windows virtual keys the lookups treat specially.
constexpr std::uint32_t kVkCancel = 3, kVkPause = 19, kVkSnapshot = 44, kVkNumLock = 144;
// vk_to_usage searches consumer rows only for virtual keys in the closed range kVkVolumeMute
// through kVkMediaPlayPause; these two values are that range's bounds.
constexpr std::uint32_t kVkVolumeMute = 173, kVkMediaPlayPause = 179;

// Virtual keys whose scan code did not tell: the Windows keys, the applications key, and the
// sided Shift, Control and Alt.
constexpr std::pair<std::uint32_t, std::uint32_t> kVkFallbacks[] = {
    {91, 0x700E3},  {92, 0x700E7},  {93, 0x70065},  {160, 0x700E1}, {161, 0x700E5},
    {162, 0x700E0}, {163, 0x700E4}, {164, 0x700E2}, {165, 0x700E6},
};

// These are the three keys that vk_to_usage and usage_to_key handle by virtual key instead of by
// table row.
constexpr std::uint32_t kPrintScreen = 0x70046, kPause = 0x70048, kNumLock = 0x70053;

// Example: Insert's 0xE052 gives true with low byte 0x52, while Numpad0's 0x52 gives false, so the
// two share by_scan[0x52] in different columns. Pause's 0x0045 is not extended.
bool e0_extended(std::uint16_t scan) { return scan > 0xDFFF; }

// Indexes built once from the table: the first row wins wherever two would match.
struct Index {
  // By the scan code's low byte and its E0 flag: index into kKeys + 1, 0 for none.
  std::array<std::array<std::uint8_t, 2>, 256> by_scan{};
  // By keyboard usage id: index into kKeys + 1, 0 for none.
  std::array<std::uint8_t, 256> by_usage{};
  // By evdev code (all of them below 256): the full usage, 0 for none.
  std::array<std::uint32_t, 256> by_evdev{};

  // Slots are filled only while still 0, which is how the first row wins. Consumer rows enter
  // by_evdev after every keyboard row, so a keyboard row wins any evdev code both share. Usage and
  // evdev values index the arrays directly and must stay below 256.
  Index() {
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
      const auto& row = kKeys[i];
      auto& scan_slot = by_scan[row.scan & 0xFF][e0_extended(row.scan)];
      if (scan_slot == 0) scan_slot = static_cast<std::uint8_t>(i + 1);
      if (by_usage[row.usage] == 0) by_usage[row.usage] = static_cast<std::uint8_t>(i + 1);
      if (by_evdev[row.evdev] == 0) by_evdev[row.evdev] = kKeyboardPage | row.usage;
    }
    for (const auto& row : kConsumer)
      if (by_evdev[row.evdev] == 0) by_evdev[row.evdev] = kConsumerPage | row.usage;
  }
};

const Index& index() {
  // Built on the first call; C++ runs a function-local static's initialisation once, even when
  // first calls race.
  static const Index built;
  return built;
}

const KeyRow* key_row(std::uint32_t usage) {
  // Only keyboard-page usages whose id fits in one byte can have a row. Everything else, and any
  // id without a row, gives nullptr without indexing past by_usage.
  if ((usage & 0xFFFF0000) != kKeyboardPage || (usage & 0xFFFF) > 0xFF) return nullptr;
  auto slot = index().by_usage[usage & 0xFF];
  return slot == 0 ? nullptr : &kKeys[slot - 1];
}

const ConsumerRow* consumer_row(std::uint32_t usage) {
  // After the page check, only the low 16 bits are compared with each row's usage.
  if ((usage & 0xFFFF0000) != kConsumerPage) return nullptr;
  auto it = std::find_if(std::begin(kConsumer), std::end(kConsumer),
                         [&](const ConsumerRow& r) { return r.usage == (usage & 0xFFFF); });
  return it == std::end(kConsumer) ? nullptr : &*it;
}

// The side-keeping usage of a modifier group: ctrl, shift, alt, meta on the left, then the right.
std::uint32_t modifier_on_side(config::ModifierKey key, bool right) {
  // The group's enum value is the offset, so the values must run from 0 in the order ctrl, shift,
  // alt, meta; the right side adds 4.
  return 0x700E0 + static_cast<std::uint32_t>(key) + (right ? 4 : 0);
}

}  // namespace

// Both spans cover whole tables in table order.
std::span<const KeyRow> key_rows() { return kKeys; }
std::span<const ConsumerRow> consumer_rows() { return kConsumer; }

std::uint8_t modifier_bit(std::uint32_t usage) {
  // The bit is the usage's position in kModifierUsages; a non-modifier gives 0, which
  // hook_key_event uses to tell modifiers from other keys.
  for (std::size_t bit = 0; bit < kModifierUsages.size(); ++bit)
    if (kModifierUsages[bit] == usage) return static_cast<std::uint8_t>(1u << bit);
  return 0;
}

std::vector<std::uint32_t> modifier_usages(std::uint8_t bits) {
  // The inverse of modifier_bit: each set bit yields the usage at its position, in bit order. Bits
  // past the end of the list are ignored.
  std::vector<std::uint32_t> out;
  for (std::size_t bit = 0; bit < kModifierUsages.size(); ++bit)
    if (bits & (1u << bit)) out.push_back(kModifierUsages[bit]);
  return out;
}

// Checks run in order and the first hit wins: virtual keys with fixed answers, then the consumer
// range, then the scan index under the caller's extended flag, then the fallbacks. Example: vk 3
// and vk 19 both give kPause whatever the scan; scan 0x1C with extended set finds NumpadEnter
// through by_scan[0x1C][1].
std::optional<std::uint32_t> vk_to_usage(std::uint32_t vk, std::uint32_t scan, bool extended) {
  // Keys whose scan codes are ambiguous or missing are known by their virtual key first.
  if (vk == kVkCancel || vk == kVkPause) return kPause;
  if (vk == kVkSnapshot) return kPrintScreen;
  if (vk == kVkNumLock) return kNumLock;
  if (vk >= kVkVolumeMute && vk <= kVkMediaPlayPause) {
    // Only a row whose vk equals the given vk returns. A vk inside the range with no row falls
    // through to the scan lookup.
    for (const auto& row : kConsumer)
      if (row.vk == vk) return kConsumerPage | row.usage;
  }
  // A zero scan skips the index entirely and goes straight to the fallbacks.
  if (scan != 0) {
    if (auto slot = index().by_scan[scan & 0xFF][extended]; slot != 0) return kKeyboardPage | kKeys[slot - 1].usage;
  }
  // Reached when the scan is 0 or has no row under that flag.
  for (const auto& [key, usage] : kVkFallbacks)
    if (key == vk) return usage;
  return std::nullopt;
}

// Tells injection how to produce the usage. The three special keys go by virtual key, keyboard
// rows by scan byte plus E0 flag, and consumer rows by their virtual key, always marked extended.
// Example: Insert gives a scan_code target, extended, code 0x52. A consumer row without a virtual
// key gives nullopt, as does an unknown usage.
std::optional<KeyTarget> usage_to_key(std::uint32_t usage) {
  using Kind = KeyTarget::Kind;
  // These three are sent by virtual key: their scan codes do not round-trip through the system.
  if (usage == kPrintScreen) return KeyTarget{Kind::virtual_key, true, static_cast<std::uint16_t>(kVkSnapshot)};
  if (usage == kPause) return KeyTarget{Kind::virtual_key, false, static_cast<std::uint16_t>(kVkPause)};
  if (usage == kNumLock) return KeyTarget{Kind::virtual_key, true, static_cast<std::uint16_t>(kVkNumLock)};
  if (const auto* row = key_row(usage))
    return KeyTarget{Kind::scan_code, e0_extended(row->scan), static_cast<std::uint16_t>(row->scan & 0xFF)};
  if (const auto* row = consumer_row(usage); row && row->vk != kNone)
    return KeyTarget{Kind::virtual_key, true, row->vk};
  return std::nullopt;
}

std::optional<std::uint32_t> evdev_to_usage(std::uint32_t code) {
  // The code is bounds-checked before indexing because callers may pass any 32-bit value; a zero
  // slot means no row.
  if (code >= index().by_evdev.size() || index().by_evdev[code] == 0) return std::nullopt;
  return index().by_evdev[code];
}

std::optional<std::uint16_t> usage_to_evdev(std::uint32_t usage) {
  // Keyboard rows are tried first, then consumer rows; each returns the row's evdev field as
  // stored.
  if (const auto* row = key_row(usage)) return row->evdev;
  if (const auto* row = consumer_row(usage)) return row->evdev;
  return std::nullopt;
}

bool is_known_usage(std::uint32_t usage) { return key_row(usage) || consumer_row(usage); }

config::ModifierMap modifier_map(Os peer, Os self, const config::Keyboard& keyboard) {
  // A map applies only when exactly one side runs macOS: mac_to_pc when the peer does, pc_to_mac
  // when this machine does. If both or neither run macOS, a default-constructed map is returned.
  if (peer == Os::macos && self != Os::macos) return keyboard.mac_to_pc;
  if (self == Os::macos && peer != Os::macos) return keyboard.pc_to_mac;
  return config::ModifierMap{};
}

std::uint32_t remap_modifier(const config::ModifierMap& map, std::uint32_t usage) {
  // Non-modifiers pass through unchanged. The low two bits of the offset from 0x700E0 name the
  // group, usages from 0x700E4 up are the right side, and shift keeps its usage. Example: 0x700E6
  // gives right true and group 2, so it becomes map.alt's usage on the right side.
  if (!is_modifier(usage)) return usage;
  const bool right = usage >= 0x700E4;
  switch ((usage - 0x700E0) & 3) {
    case 0: return modifier_on_side(map.ctrl, right);
    case 2: return modifier_on_side(map.alt, right);
    case 3: return modifier_on_side(map.meta, right);
    default: return usage;  // shift
  }
}

std::vector<KeyTableEntry> key_table_entries() {
  // Keyboard rows come first, then consumer rows, each carrying its page-qualified usage, code and
  // label; the reservation matches the exact count.
  std::vector<KeyTableEntry> out;
  out.reserve(std::size(kKeys) + std::size(kConsumer));
  for (const auto& row : kKeys) out.push_back({kKeyboardPage | row.usage, row.code, row.label});
  for (const auto& row : kConsumer) out.push_back({kConsumerPage | row.usage, row.code, row.label});
  return out;
}

}  // namespace quolla::keymap
