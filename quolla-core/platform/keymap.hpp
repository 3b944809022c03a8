#pragma once
// Keys travel between computers as USB HID usages (page << 16 | usage id): the keyboard page 0x07
// for ordinary keys, the consumer page 0x0C for media keys. This is the one table of keys every
// backend shares: each row names a key by usage, by its code name and label for the page, and
// by the codes each system's hooks report for it. Every lookup below is derived from it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quolla-core/config/settings.hpp"
#include "quolla-core/device.hpp"

namespace quolla::keymap {

inline constexpr std::uint32_t kKeyboardPage = 0x070000;
inline constexpr std::uint32_t kConsumerPage = 0x0C0000;
inline constexpr std::uint16_t kNone = 0xFFFF;

// A key of the keyboard page. `scan` is the code the Windows low-level hook reports (the set-1
// make code, 0xE0 in the high byte for E0-extended keys); `mac` the macOS virtual key code;
// `evdev` the Linux input event code (X11 key codes are these plus 8).
struct KeyRow {
  std::string_view code;  // the key's code value in the UI Events sense
  std::uint16_t usage;
  std::uint16_t scan;
  std::uint16_t mac;
  std::uint16_t evdev;
  std::string_view label;
};

// A media key of the consumer page; `vk` and `scan` are the Windows codes, `mac_type` the macOS
// system-defined key type, `evdev` the Linux input event code; kNone where the system has no such
// key.
struct ConsumerRow {
  std::string_view code;
  std::uint16_t usage;
  std::uint16_t vk;
  std::uint16_t scan;
  std::uint16_t mac_type;
  std::uint16_t evdev;
  std::string_view label;
};

std::span<const KeyRow> key_rows();
std::span<const ConsumerRow> consumer_rows();

// The modifier keys in the order of the modifier bits: left and right Control, left and right
// Shift, left and right Alt, left and right Meta.
inline constexpr std::array<std::uint32_t, 8> kModifierUsages{0x700E0, 0x700E4, 0x700E1, 0x700E5,
                                                              0x700E2, 0x700E6, 0x700E3, 0x700E7};
inline constexpr std::uint8_t kCtrlBits = 0x03;
inline constexpr std::uint8_t kShiftBits = 0x0C;
inline constexpr std::uint8_t kAltBits = 0x30;
inline constexpr std::uint8_t kMetaBits = 0xC0;

inline constexpr bool is_modifier(std::uint32_t usage) { return usage >= 0x700E0 && usage <= 0x700E7; }
// The bit of a modifier key; 0 for every other key.
std::uint8_t modifier_bit(std::uint32_t usage);
// The usages of the set bits, in bit order.
std::vector<std::uint32_t> modifier_usages(std::uint8_t bits);

// Windows' view of a key (virtual key, scan code, extended flag) as a usage; none for a key the
// table does not know.
std::optional<std::uint32_t> vk_to_usage(std::uint32_t vk, std::uint32_t scan, bool extended);

// How Windows injects a usage: by virtual key or by scan code.
struct KeyTarget {
  enum class Kind : std::uint8_t { virtual_key, scan_code };
  Kind kind = Kind::scan_code;
  bool extended = false;
  std::uint16_t code = 0;
  bool operator==(const KeyTarget&) const = default;
};
std::optional<KeyTarget> usage_to_key(std::uint32_t usage);

// Linux's view of a key (the evdev code, an X11 key code less 8) as a usage, and back; none for
// a key the table does not know.
std::optional<std::uint32_t> evdev_to_usage(std::uint32_t code);
std::optional<std::uint16_t> usage_to_evdev(std::uint32_t usage);

// Whether the usage names a key of the table: only such keys can be injected anywhere.
bool is_known_usage(std::uint32_t usage);

// How a peer's Control, Alt and Meta keys act here: a Mac's keys on a PC follow `mac_to_pc`, a
// PC's on a Mac `pc_to_mac`; otherwise they stay what they are.
config::ModifierMap modifier_map(Os peer, Os self, const config::Keyboard& keyboard);
// A Control, Alt or Meta usage as the map turns it, keeping its side; other usages unchanged.
std::uint32_t remap_modifier(const config::ModifierMap& map, std::uint32_t usage);

// The rows the page's hotkey editor lists: every key, then every media key.
struct KeyTableEntry {
  std::uint32_t hid = 0;
  std::string_view code;
  std::string_view label;
  bool operator==(const KeyTableEntry&) const = default;
};
std::vector<KeyTableEntry> key_table_entries();

}  // namespace quolla::keymap
