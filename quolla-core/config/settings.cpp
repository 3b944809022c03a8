/*
 * Gives every settings group and enum its JSON field names and value strings, and builds on them
 * the entry points that read, write, serialize and sanitize Settings. Each Record's fields
 * function names its members with their camelCase keys. The generic reader and writer reach every
 * group through the top-level Settings record. sanitize_settings is the step that forces numbers
 * into range and tidies the text fields.
 */
#include "quolla-core/config/settings.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quolla-core/config/store.hpp"
#include "quolla-core/json/record.hpp"
#include "quolla-core/text.hpp"

namespace quolla::json {

using namespace quolla::config;

// The strings are each value's JSON form in settings.json and in serialized settings.
template <> struct Enum<Theme> { static constexpr std::array<std::string_view, 3> names{"system", "dark", "light"}; };
template <> struct Enum<RequiredModifier> {
  static constexpr std::array<std::string_view, 5> names{"none", "shift", "ctrl", "alt", "meta"};
};
template <> struct Enum<EdgeMapping> {
  static constexpr std::array<std::string_view, 2> names{"direct", "proportional"};
};
template <> struct Enum<ModifierKey> {
  static constexpr std::array<std::string_view, 4> names{"ctrl", "shift", "alt", "meta"};
};
template <> struct Enum<ClipboardMode> {
  static constexpr std::array<std::string_view, 2> names{"instant", "onSwitch"};
};
template <> struct Enum<ConflictPolicy> {
  static constexpr std::array<std::string_view, 3> names{"rename", "overwrite", "skip"};
};

// The quoted keys, not the snake_case member names, are what the documents hold, so renaming a key
// changes the stored format.
template <> struct Record<General> {
  static constexpr RecordShape shape{"struct General"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("deviceName", r.device_name);
    v("launchAtLogin", r.launch_at_login);
    v("startMinimized", r.start_minimized);
    v("closeToTray", r.close_to_tray);
    v("notifications", r.notifications);
    v("sounds", r.sounds);
    v("theme", r.theme);
    v("flavor", r.flavor);
    v("reduceMotion", r.reduce_motion);
    v("translucentWindow", r.translucent_window);
    v("onboarded", r.onboarded);
  }
};

template <> struct Record<Corners> {
  static constexpr RecordShape shape{"struct Corners"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("topLeft", r.top_left);
    v("topRight", r.top_right);
    v("bottomLeft", r.bottom_left);
    v("bottomRight", r.bottom_right);
  }
};

template <> struct Record<Switching> {
  static constexpr RecordShape shape{"struct Switching"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("enabled", r.enabled);
    // sanitize_settings caps delay_ms at 5000 and clamps double_tap_window_ms to 100 to 2000.
    v("delayMs", r.delay_ms);
    v("doubleTap", r.double_tap);
    v("doubleTapWindowMs", r.double_tap_window_ms);
    // Capped at 500 by sanitize_settings.
    v("cornerSize", r.corner_size);
    v("corners", r.corners);
    v("blockWhileDragging", r.block_while_dragging);
    v("requiredModifier", r.required_modifier);
    v("blockFullscreen", r.block_fullscreen);
    v("edgeMapping", r.edge_mapping);
    v("localInputTakesOver", r.local_input_takes_over);
  }
};

template <> struct Record<Mouse> {
  static constexpr RecordShape shape{"struct Mouse"};
  template <class R, class V> static void fields(R& r, V&& v) {
    // Clamped by sanitize_settings to 0.1 to 5 for the pointer and 0.1 to 10 for scrolling.
    v("pointerSpeed", r.pointer_speed);
    v("scrollSpeed", r.scroll_speed);
    v("invertVertical", r.invert_vertical);
    v("invertHorizontal", r.invert_horizontal);
    v("smoothScrolling", r.smooth_scrolling);
    v("relativeMovement", r.relative_movement);
  }
};

template <> struct Record<ModifierMap> {
  static constexpr RecordShape shape{"struct ModifierMap"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("ctrl", r.ctrl);
    v("alt", r.alt);
    v("meta", r.meta);
  }
};

template <> struct Record<Keyboard> {
  static constexpr RecordShape shape{"struct Keyboard"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("macToPc", r.mac_to_pc);
    v("pcToMac", r.pc_to_mac);
    v("forwardMediaKeys", r.forward_media_keys);
    v("syncCapsLock", r.sync_caps_lock);
  }
};

template <> struct Record<Hotkey> {
  static constexpr RecordShape shape{"struct Hotkey"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("ctrl", r.ctrl);
    v("shift", r.shift);
    v("alt", r.alt);
    v("meta", r.meta);
    v("key", r.key);
  }
};

template <> struct Record<Hotkeys> {
  static constexpr RecordShape shape{"struct Hotkeys"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("lockToScreen", r.lock_to_screen);
    v("bringHome", r.bring_home);
    v("nextDevice", r.next_device);
    v("pauseSharing", r.pause_sharing);
  }
};

template <> struct Record<Clipboard> {
  static constexpr RecordShape shape{"struct Clipboard"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("enabled", r.enabled);
    v("mode", r.mode);
    v("text", r.text);
    v("richText", r.rich_text);
    v("images", r.images);
    v("files", r.files);
    v("maxImageMb", r.max_image_mb);
    v("maxFilesMb", r.max_files_mb);
  }
};

template <> struct Record<Files> {
  static constexpr RecordShape shape{"struct Files"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("saveDir", r.save_dir);
    v("autoAccept", r.auto_accept);
    v("conflict", r.conflict);
    v("revealWhenDone", r.reveal_when_done);
    v("preserveTimestamps", r.preserve_timestamps);
    v("bandwidthLimitMbps", r.bandwidth_limit_mbps);
  }
};

template <> struct Record<Network> {
  static constexpr RecordShape shape{"struct Network"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("discovery", r.discovery);
    // Values below 1024 become kDefaultPort in sanitize_settings.
    v("port", r.port);
    v("manualPeers", r.manual_peers);
    // Clamped to 2 to 60 seconds in sanitize_settings.
    v("heartbeatTimeoutSecs", r.heartbeat_timeout_secs);
  }
};

template <> struct Record<Advanced> {
  static constexpr RecordShape shape{"struct Advanced"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("logLevel", r.log_level);
    v("showStats", r.show_stats);
  }
};

// The top-level document: one object per group, each handled by its own Record above.
template <> struct Record<Settings> {
  static constexpr RecordShape shape{"struct Settings"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("general", r.general);
    v("switching", r.switching);
    v("mouse", r.mouse);
    v("keyboard", r.keyboard);
    v("hotkeys", r.hotkeys);
    v("clipboard", r.clipboard);
    v("files", r.files);
    v("network", r.network);
    v("advanced", r.advanced);
  }
};

}  // namespace quolla::json

namespace quolla::config {

// Defaults are the member initializers of the structs.
Settings default_settings() { return Settings{}; }
Advanced default_advanced() { return Advanced{}; }
Settings clone_settings(const Settings& s) { return s; }

// Parses document text; read_settings_value takes an already parsed value.
Result<Settings> read_settings_json(std::string_view text) { return json::read_text<Settings>(text); }

// Converts the nlohmann value to the reader's own Node first, so both overloads share one reader.
Result<Settings> read_settings_value(const nlohmann::json& value) {
  return read_settings_value(json::from_value(value));
}

Result<Settings> read_settings_value(const json::Node& value) {
  Settings out;
  // The reader's error is returned unchanged.
  if (auto r = json::read(json::Source::value(), value, out); !r) return tl::unexpected(r.error());
  return out;
}

// For example, a reader message "x" becomes "invalid args `settings` for command `set_settings`:
// x".
std::string invalid_settings_arg(std::string_view reader_message) {
  return fmt::format("invalid args `settings` for command `set_settings`: {}", reader_message);
}

Settings load_settings(const std::filesystem::path& path) { return load_json<Settings>(path, read_settings_json); }

Result<void> save_settings(const std::filesystem::path& path, const Settings& settings) {
  // Pretty-printed for the file; serialize_settings gives the compact text of the same JSON.
  return save_json(path, json::pretty(json::write(settings)));
}

std::string serialize_settings(const Settings& settings) { return json::compact(json::write(settings)); }

namespace {

// Non-finite input (NaN or infinity) becomes 1.0, since std::clamp would pass NaN through. For
// example, with max 5, 0.05 gives 0.1, 12 gives 5 and NaN gives 1.0.
double clamp_speed(double v, double max) { return std::isfinite(v) ? std::clamp(v, 0.1, max) : 1.0; }

}  // namespace

// Edits in place. Out-of-range numbers move to the nearest bound, except non-finite speeds and
// ports below 1024, which are reset to fixed values.
void sanitize_settings(Settings& s) {
  s.mouse.pointer_speed = clamp_speed(s.mouse.pointer_speed, 5.0);
  s.mouse.scroll_speed = clamp_speed(s.mouse.scroll_speed, 10.0);
  s.switching.delay_ms = std::min<std::uint32_t>(s.switching.delay_ms, 5000);
  // For example, 50 becomes 100 and 3000 becomes 2000.
  s.switching.double_tap_window_ms = std::clamp<std::uint32_t>(s.switching.double_tap_window_ms, 100, 2000);
  s.switching.corner_size = std::min<std::uint32_t>(s.switching.corner_size, 500);
  // For example, 80 or 0 becomes kDefaultPort; 1024 and above are kept.
  if (s.network.port < 1024) s.network.port = kDefaultPort;
  s.network.heartbeat_timeout_secs = std::clamp<std::uint32_t>(s.network.heartbeat_timeout_secs, 2, 60);
  // Trimmed before cutting, so surrounding whitespace does not count toward the 64 characters; a
  // blank name ends up empty.
  s.general.device_name = std::string(text::cut_chars(text::trim(s.general.device_name), 64));
  // Blank peer entries are dropped; the others keep their surrounding whitespace.
  std::erase_if(s.network.manual_peers, [](const std::string& p) { return text::trim(p).empty(); });
}

}  // namespace quolla::config
