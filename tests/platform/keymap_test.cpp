/*
 * Checks the key tables and the conversions between HID usages and Windows virtual keys and scan
 * codes, Linux evdev codes, modifier bit masks and per-system modifier remapping. A full usage is
 * a page constant such as kKeyboardPage or kConsumerPage OR'd with a row's usage. The conversions
 * return nullopt when there is no counterpart. The last test checks the listing of all known keys.
 */
#include <gtest/gtest.h>

#include <set>

#include "quolla-core/platform/keymap.hpp"

namespace quolla::keymap {
namespace {

constexpr std::uint32_t kLCtrl = 0x700E0, kLShift = 0x700E1, kLAlt = 0x700E2, kLMeta = 0x700E3;
constexpr std::uint32_t kRCtrl = 0x700E4, kRShift = 0x700E5, kRAlt = 0x700E6, kRMeta = 0x700E7;

// Every key row must have its own usage and its own scan code, where the scan code is its low byte
// plus the extended flag that the test takes from the value being above 0xDFFF.
TEST(KeyMap, TableIsConsistent) {
  std::set<std::uint16_t> usages;
  std::set<std::pair<int, bool>> scans;
  for (const auto& row : key_rows()) {
    EXPECT_TRUE(usages.insert(row.usage).second) << row.code << " repeats a usage";
    EXPECT_TRUE(scans.insert({row.scan & 0xFF, row.scan > 0xDFFF}).second) << row.code << " repeats a scan code";
    // Every key travels both ways: what a hook reports comes back as the same key.
    auto usage = vk_to_usage(0, row.scan & 0xFF, row.scan > 0xDFFF);
    EXPECT_EQ(usage, kKeyboardPage | row.usage) << row.code;
  }
  // Counts rows with no macOS code; exactly 10 are expected, so adding such a row means updating
  // this number.
  const auto mac_less = std::count_if(key_rows().begin(), key_rows().end(),
                                      [](const KeyRow& r) { return r.mac == kNone; });
  EXPECT_EQ(mac_less, 10);
}

TEST(KeyMap, WindowsKeysToUsages) {
  struct Case {
    std::uint32_t vk, scan;
    bool extended;
    std::optional<std::uint32_t> usage;
  };
  // The extended flag tells right from left Control on the same scan code. Ctrl+Pause arrives as a
  // different virtual key but maps to the same usage. NumLock shares Pause's scan code and is told
  // apart by its virtual key before the scan lookup. Media keys and keys with scan code 0 are
  // found by virtual key. Unknown pairs give nullopt.
  const Case cases[] = {
      {0xA3, 0x1D, true, kRCtrl},                                      // right Control
      {0xA2, 0x1D, false, kLCtrl},                                     // the same scan code without the flag
      {19, 0x45, false, 0x70048},                                      // Pause
      {3, 0x46, true, 0x70048},                                        // Ctrl+Pause comes as VK_CANCEL
      {144, 0x45, true, 0x70053},                                      // NumLock, before the scan lookup
      {44, 0x37, true, 0x70046},                                       // PrintScreen
      {0xB3, 0x22, true, 0xC00CD},                                     // play/pause by its virtual key
      {0xAD, 0, false, 0xC00E2},                                       // mute
      {0x5B, 0, false, kLMeta},                                        // left Windows key with no scan code
      {0xA5, 0, false, kRAlt},          {0x41, 0x1E, false, 0x70004},  // A
      {0xFF, 0x5F, true, std::nullopt},                                // unknown
      {0x07, 0, false, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vk_to_usage(c.vk, c.scan, c.extended), c.usage) << std::hex << c.vk << " " << c.scan;
}

// usage_to_key picks scan-code or virtual-key injection per usage. The consumer usages with no
// Windows key, the keyboard usages missing from the table, and usages on other pages all give
// nullopt.
TEST(KeyMap, UsagesToWindowsKeys) {
  using K = KeyTarget::Kind;
  struct Case {
    std::uint32_t usage;
    std::optional<KeyTarget> key;
  };
  const Case cases[] = {
      {0x7004F, KeyTarget{K::scan_code, true, 0x4D}},   // ArrowRight
      {0x70004, KeyTarget{K::scan_code, false, 0x1E}},  // A
      {0x70046, KeyTarget{K::virtual_key, true, 0x2C}},
      {0x70048, KeyTarget{K::virtual_key, false, 0x13}},
      {0x70053, KeyTarget{K::virtual_key, true, 0x90}},
      {kRMeta, KeyTarget{K::scan_code, true, 0x5C}},
      {0xC00E9, KeyTarget{K::virtual_key, true, 0xAF}},  // volume up
      {0xC006F, std::nullopt},                           // brightness: no Windows key
      {0xC0001, std::nullopt},
      {0x70032, std::nullopt},  // a keyboard usage the table leaves out
      {0x70104, std::nullopt},
      {0x10004, std::nullopt},  // another page
  };
  for (const auto& c : cases) EXPECT_EQ(usage_to_key(c.usage), c.key) << std::hex << c.usage;
}

// Evdev codes are checked for uniqueness across the key and consumer tables together. Key rows are
// checked in the evdev-to-usage direction, and consumer rows in the usage-to-evdev direction.
TEST(KeyMap, LinuxKeyCodesRoundTrip) {
  // Every key and media key has its own evdev code, and each leads back to its usage.
  std::set<std::uint16_t> codes;
  for (const auto& row : key_rows()) {
    EXPECT_TRUE(codes.insert(row.evdev).second) << row.code << " repeats an evdev code";
    EXPECT_EQ(evdev_to_usage(row.evdev), kKeyboardPage | row.usage) << row.code;
  }
  for (const auto& row : consumer_rows()) {
    EXPECT_TRUE(codes.insert(row.evdev).second) << row.code << " repeats an evdev code";
    EXPECT_EQ(usage_to_evdev(kConsumerPage | row.usage), row.evdev) << row.code;
  }
  struct Case {
    std::uint32_t usage;
    std::optional<std::uint16_t> evdev;
  };
  for (const auto& c : {Case{0x70004, 30}, Case{0x7004F, 106}, Case{kRMeta, 126}, Case{0x70046, 99}, Case{0xC00CD, 164},
                        Case{0xC006F, 225}, Case{0x70003, std::nullopt}, Case{0x90001, std::nullopt}})
    EXPECT_EQ(usage_to_evdev(c.usage), c.evdev) << std::hex << c.usage;
  // Code 0 and codes past the table both give nullopt.
  EXPECT_EQ(evdev_to_usage(0), std::nullopt);     // reserved
  EXPECT_EQ(evdev_to_usage(1000), std::nullopt);  // beyond every key
}

// The bits pair up as left then right for Control, Shift, Alt and Meta in turn. Usages just
// outside that range, or on another page, give 0. modifier_usages returns keys in bit order, so
// 0x21 (0x01 | 0x20) gives left Control, then right Alt.
TEST(KeyMap, ModifierBitsPairLeftAndRightKeys) {
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {
      {kLCtrl, 0x01}, {kRCtrl, 0x02}, {kLShift, 0x04}, {kRShift, 0x08}, {kLAlt, 0x10}, {kRAlt, 0x20},
      {kLMeta, 0x40}, {kRMeta, 0x80}, {0x700DF, 0},    {0x700E8, 0},    {0xC00E0, 0},
  };
  for (auto [usage, bit] : cases) EXPECT_EQ(modifier_bit(usage), bit) << std::hex << usage;
  EXPECT_EQ(modifier_usages(0x21), (std::vector<std::uint32_t>{kLCtrl, kRAlt}));
  EXPECT_EQ(modifier_usages(0xFF),
            (std::vector<std::uint32_t>{kLCtrl, kRCtrl, kLShift, kRShift, kLAlt, kRAlt, kLMeta, kRMeta}));
  EXPECT_TRUE(modifier_usages(0).empty());
}

// The three map fields are the targets for Control, Alt and Meta, as the cases show. Shift and
// non-modifier keys pass unchanged, and a remapped key keeps its left or right side.
TEST(KeyMap, ModifiersRemapBetweenSystemsKeepingTheirSide) {
  using config::ModifierKey;
  const config::ModifierMap mac_to_pc{ModifierKey::meta, ModifierKey::alt, ModifierKey::ctrl};
  struct Case {
    std::uint32_t from, to;
  };
  const Case cases[] = {
      {kRMeta, kRCtrl}, {kLMeta, kLCtrl},   {kLCtrl, kLMeta},   {kRCtrl, kRMeta},
      {kLAlt, kLAlt},   {kRShift, kRShift}, {0x70004, 0x70004},
  };
  for (const auto& c : cases) EXPECT_EQ(remap_modifier(mac_to_pc, c.from), c.to) << std::hex << c.from;
  EXPECT_EQ(remap_modifier(config::ModifierMap{ModifierKey::ctrl, ModifierKey::shift, ModifierKey::meta}, kRAlt),
            kRShift);

  config::Keyboard keyboard;
  keyboard.mac_to_pc = mac_to_pc;
  keyboard.pc_to_mac = config::ModifierMap{ModifierKey::ctrl, ModifierKey::meta, ModifierKey::alt};
  // mac_to_pc applies from macOS to another system, and pc_to_mac from another system to macOS.
  // Between two macOS machines or two other systems, a default-constructed map comes back.
  EXPECT_EQ(modifier_map(Os::macos, Os::windows, keyboard), keyboard.mac_to_pc);
  EXPECT_EQ(modifier_map(Os::linux, Os::macos, keyboard), keyboard.pc_to_mac);
  EXPECT_EQ(modifier_map(Os::macos, Os::macos, keyboard), config::ModifierMap{});
  EXPECT_EQ(modifier_map(Os::linux, Os::windows, keyboard), config::ModifierMap{});
}

// The listing holds 135 entries, starting at KeyA and ending at a consumer key. Every listed usage
// is known, while a keyboard usage absent from the table is not.
TEST(KeyMap, KeyTableForThePage) {
  auto entries = key_table_entries();
  ASSERT_EQ(entries.size(), 135u);
  EXPECT_EQ(entries.front(), (KeyTableEntry{0x70004, "KeyA", "A"}));
  EXPECT_EQ(entries[125], (KeyTableEntry{0x700E7, "MetaRight", "Right Meta"}));
  EXPECT_EQ(entries.back(), (KeyTableEntry{0xC0070, "BrightnessDown", "Brightness Down"}));
  for (const auto& e : entries) EXPECT_TRUE(is_known_usage(e.hid)) << e.code;
  EXPECT_FALSE(is_known_usage(0x70032));
}

}  // namespace
}  // namespace quolla::keymap
