#pragma once
// The settings document: every user preference, in nine sections. Every key has a default;
// only sanitize_settings brings values into their useful ranges.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quolla-core/json/node.hpp"
#include "quolla-core/result.hpp"

namespace quolla::config {

enum class Theme : std::uint8_t { system, dark, light };

struct General {
  std::string device_name;
  bool launch_at_login = false;
  bool start_minimized = false;
  bool close_to_tray = true;
  bool notifications = true;
  bool sounds = false;
  Theme theme = Theme::system;
  std::string flavor = "classic";
  bool reduce_motion = false;
  bool translucent_window = true;
  bool onboarded = false;
  bool operator==(const General&) const = default;
};

struct Corners {
  bool top_left = true;
  bool top_right = true;
  bool bottom_left = true;
  bool bottom_right = true;
  bool operator==(const Corners&) const = default;
};

enum class RequiredModifier : std::uint8_t { none, shift, ctrl, alt, meta };
enum class EdgeMapping : std::uint8_t { direct, proportional };

struct Switching {
  bool enabled = true;
  std::uint32_t delay_ms = 0;
  bool double_tap = false;
  std::uint32_t double_tap_window_ms = 450;
  std::uint32_t corner_size = 0;
  Corners corners;
  bool block_while_dragging = true;
  RequiredModifier required_modifier = RequiredModifier::none;
  bool block_fullscreen = true;
  EdgeMapping edge_mapping = EdgeMapping::direct;
  bool local_input_takes_over = true;
  bool operator==(const Switching&) const = default;
};

struct Mouse {
  double pointer_speed = 1.0;
  double scroll_speed = 1.0;
  bool invert_vertical = false;
  bool invert_horizontal = false;
  bool smooth_scrolling = true;
  bool relative_movement = false;
  bool operator==(const Mouse&) const = default;
};

enum class ModifierKey : std::uint8_t { ctrl, shift, alt, meta };

// What each of three source modifiers becomes; the record's own default changes nothing.
struct ModifierMap {
  ModifierKey ctrl = ModifierKey::ctrl;
  ModifierKey alt = ModifierKey::alt;
  ModifierKey meta = ModifierKey::meta;
  bool operator==(const ModifierMap&) const = default;
};

inline constexpr ModifierMap kSwapCtrlMeta{ModifierKey::meta, ModifierKey::alt, ModifierKey::ctrl};

struct Keyboard {
  ModifierMap mac_to_pc = kSwapCtrlMeta;
  ModifierMap pc_to_mac = kSwapCtrlMeta;
  bool forward_media_keys = true;
  bool sync_caps_lock = true;
  bool operator==(const Keyboard&) const = default;
};

// A global shortcut; key is a HID usage (page << 16 | id), 0 when not set.
struct Hotkey {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  std::uint32_t key = 0;
  bool operator==(const Hotkey&) const = default;
};

inline constexpr Hotkey default_hotkey(std::uint32_t key) { return Hotkey{true, true, true, false, key}; }

struct Hotkeys {
  Hotkey lock_to_screen = default_hotkey(0x7000F);  // L
  Hotkey bring_home = default_hotkey(0x7000B);      // H
  Hotkey next_device = default_hotkey(0x70011);     // N
  Hotkey pause_sharing = default_hotkey(0x70013);   // P
  bool operator==(const Hotkeys&) const = default;
};

enum class ClipboardMode : std::uint8_t { instant, on_switch };
enum class ConflictPolicy : std::uint8_t { rename, overwrite, skip };

struct Clipboard {
  bool enabled = true;
  ClipboardMode mode = ClipboardMode::instant;
  bool text = true;
  bool rich_text = true;
  bool images = true;
  bool files = true;
  std::uint32_t max_image_mb = 32;
  std::uint32_t max_files_mb = 256;
  bool operator==(const Clipboard&) const = default;
};

struct Files {
  std::string save_dir;
  bool auto_accept = true;
  ConflictPolicy conflict = ConflictPolicy::rename;
  bool reveal_when_done = false;
  bool preserve_timestamps = true;
  std::uint32_t bandwidth_limit_mbps = 0;
  bool operator==(const Files&) const = default;
};

inline constexpr std::uint16_t kDefaultPort = 24727;

struct Network {
  bool discovery = true;
  std::uint16_t port = kDefaultPort;
  std::vector<std::string> manual_peers;
  std::uint32_t heartbeat_timeout_secs = 6;
  bool operator==(const Network&) const = default;
};

struct Advanced {
  std::string log_level = "info";
  bool show_stats = false;
  bool operator==(const Advanced&) const = default;
};

struct Settings {
  General general;
  Switching switching;
  Mouse mouse;
  Keyboard keyboard;
  Hotkeys hotkeys;
  Clipboard clipboard;
  Files files;
  Network network;
  Advanced advanced;
  bool operator==(const Settings&) const = default;
};

Settings default_settings();
Advanced default_advanced();
Settings clone_settings(const Settings& s);

// The document's text with the reading rules; the message carries the position.
Result<Settings> read_settings_json(std::string_view text);
// The page's value; the message is the reader's alone.
Result<Settings> read_settings_value(const nlohmann::json& value);
Result<Settings> read_settings_value(const json::Node& value);
// The failure text of the set_settings command for a value that does not read.
std::string invalid_settings_arg(std::string_view reader_message);

// Never fails: missing, unreadable or damaged documents give the defaults.
Settings load_settings(const std::filesystem::path& path);
Result<void> save_settings(const std::filesystem::path& path, const Settings& settings);
// The page's compact form.
std::string serialize_settings(const Settings& settings);

void sanitize_settings(Settings& settings);

}  // namespace quolla::config
