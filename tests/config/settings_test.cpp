/*
 * Tests the settings document from end to end. It covers reading from text, whose errors carry a
 * line and column, and reading from an already parsed JSON value, which uses the same rules
 * without positions. It also covers writing in the indented file form and the compact form, and
 * clamping by sanitize_settings. Reading fills defaults for anything missing and keeps values even
 * when they are out of range; sanitize_settings is the step that moves them into range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "quolla-core/config/settings.hpp"
#include "support/temp_dir.hpp"

namespace quolla::config {
namespace {

// One reading case: the document's text and either a check of the result or the exact error.
struct ReadCase {
  const char* name;
  const char* text;
  std::function<bool(const Settings&)> holds;  // null when the text must fail
  // This is the exact message expected on failure, and it is unused when holds is set.
  const char* error = "";
};

// Cases above the blank line must read, and those below must fail with the given message. Columns
// count characters from 1 and point at the last character consumed. In the repeated-key case,
// column 34 is the closing quote of the second sounds.
const ReadCase kReadCases[] = {
    {"missing keys take defaults", R"({"general":{"theme":"dark"}})",
     [](const Settings& s) {
       // The test starts from defaults and changes only the field named in the text, so equality
       // proves every other field kept its default.
       Settings d;
       d.general.theme = Theme::dark;
       return s == d;
     }},
    {"unknown keys are skipped", R"({"future":{"a":[1,{"b":null}]},"mouse":{"x":true}})",
     [](const Settings& s) { return s == Settings{}; }},
    {"enumeration as single-member object", R"({"general":{"theme":{"dark":null}}})",
     [](const Settings& s) { return s.general.theme == Theme::dark; }},
    {"document as array", R"([{"sounds":true}])",
     [](const Settings& s) { return s.general.sounds && s.switching == Switching{}; }},
    {"section as short array", R"({"network":[false,30000]})",
     [](const Settings& s) {
       // Array elements fill the section's fields in declared order, discovery then port. A short
       // array leaves the rest at their defaults, here a 6 second heartbeat and no manual peers.
       return !s.network.discovery && s.network.port == 30000 && s.network.heartbeat_timeout_secs == 6 &&
              s.network.manual_peers.empty();
     }},
    {"modifier map as array", R"({"keyboard":{"macToPc":["shift"]}})",
     [](const Settings& s) {
       // The one-element array sets the map's first field, and the others take the map type's own
       // defaults, as the next case shows. The absent pcToMac keeps kSwapCtrlMeta.
       return s.keyboard.mac_to_pc == ModifierMap{ModifierKey::shift, ModifierKey::alt, ModifierKey::meta} &&
              s.keyboard.pc_to_mac == kSwapCtrlMeta;
     }},
    {"present map starts from its own default", R"({"keyboard":{"macToPc":{}}})",
     [](const Settings& s) { return s.keyboard.mac_to_pc == ModifierMap{} && s.keyboard.pc_to_mac == kSwapCtrlMeta; }},
    {"empty hotkey is switched off", R"({"hotkeys":{"lockToScreen":{}}})",
     [](const Settings& s) {
       // An empty object yields Hotkey{}, the switched-off hotkey, while the absent bringHome
       // keeps the Hotkeys default.
       return s.hotkeys.lock_to_screen == Hotkey{} && s.hotkeys.bring_home == Hotkeys{}.bring_home;
     }},
    {"hotkey as array of flags", R"({"hotkeys":{"bringHome":[true,true,true,true]}})",
     [](const Settings& s) {
       // The four booleans fill the flag fields in order, and the key, not given, stays 0.
       return s.hotkeys.bring_home == Hotkey{true, true, true, true, 0};
     }},
    {"largest u32", R"({"hotkeys":{"bringHome":{"key":4294967295}},"files":{"bandwidthLimitMbps":4294967295}})",
     [](const Settings& s) {
       // 4294967295 is the largest u32 and reads; one more fails in the overflow case below.
       return s.hotkeys.bring_home.key == 4294967295u && s.files.bandwidth_limit_mbps == 4294967295u;
     }},
    {"out-of-range values read as they are", R"({"switching":{"delayMs":9000},"network":{"port":80}})",
     [](const Settings& s) { return s.switching.delay_ms == 9000 && s.network.port == 80; }},
    {"advanced as array", R"({"advanced":["debug"]})",
     [](const Settings& s) { return s.advanced.log_level == "debug" && !s.advanced.show_stats; }},
    {"floats take integers", R"({"mouse":{"pointerSpeed":2}})",
     [](const Settings& s) { return s.mouse.pointer_speed == 2.0; }},

    {"enumeration case", R"({"general":{"theme":"Dark"}})", nullptr,
     "unknown variant `Dark`, expected one of `system`, `dark`, `light` at line 1 column 26"},
    {"enumeration object with value", R"({"general":{"theme":{"dark":1}}})", nullptr,
     "invalid type: integer `1`, expected unit variant at line 1 column 29"},
    {"null section", R"({"general":null})", nullptr, "invalid type: null, expected struct General at line 1 column 15"},
    {"integer for bool", R"({"general":{"launchAtLogin":1}})", nullptr,
     "invalid type: integer `1`, expected a boolean at line 1 column 29"},
    {"repeated key", R"({"general":{"sounds":true,"sounds":false}})", nullptr,
     "duplicate field `sounds` at line 1 column 34"},
    {"repeated section", "{\"mouse\":{},\n\"mouse\":{}}", nullptr, "duplicate field `mouse` at line 2 column 7"},
    {"whole float for u32", R"({"switching":{"delayMs":250.0}})", nullptr,
     "invalid type: floating point `250.0`, expected u32 at line 1 column 29"},
    {"port too large", R"({"network":{"port":70000}})", nullptr,
     "invalid value: integer `70000`, expected u16 at line 1 column 24"},
    {"negative port", R"({"network":{"port":-1}})", nullptr,
     "invalid value: integer `-1`, expected u16 at line 1 column 21"},
    {"u32 overflow", R"({"clipboard":{"maxImageMb":4294967296}})", nullptr,
     "invalid value: integer `4294967296`, expected u32 at line 1 column 37"},
    {"number beyond f64", R"({"mouse":{"pointerSpeed":1e309}})", nullptr, "number out of range at line 1 column 30"},
    {"list of non-strings", R"({"network":{"manualPeers":["a",5]}})", nullptr,
     "invalid type: integer `5`, expected a string at line 1 column 32"},
    {"array longer than record", R"({"network":[true,1,[],6,7]})", nullptr, "trailing characters at line 1 column 25"},
    {"mode case", R"({"clipboard":{"mode":"onswitch"}})", nullptr,
     "unknown variant `onswitch`, expected one of `instant`, `onSwitch` at line 1 column 31"},
    {"modifier key", R"({"keyboard":{"pcToMac":{"ctrl":"cmd"}}})", nullptr,
     "unknown variant `cmd`, expected one of `ctrl`, `shift`, `alt`, `meta` at line 1 column 36"},
    {"string for record", R"({"mouse":"fast"})", nullptr,
     "invalid type: string \"fast\", expected struct Mouse at line 1 column 15"},
    {"number for enumeration", R"({"files":{"conflict":2}})", nullptr,
     "invalid type: integer `2`, expected string or map at line 1 column 22"},
    {"null document", "null", nullptr, "invalid type: null, expected struct Settings at line 1 column 4"},
    {"empty text", "", nullptr, "EOF while parsing a value at line 1 column 0"},
    {"byte-order mark", "\xEF\xBB\xBF{}", nullptr, "expected value at line 1 column 1"},
    {"trailing comma", R"({"general":{},})", nullptr, "trailing comma at line 1 column 15"},
    {"text after the document", "{} x", nullptr, "trailing characters at line 1 column 4"},
};

// Among the failures, enumeration names are case-sensitive, and an enumeration object must map its
// one name to null. A section may not be null. A whole-number float like 250.0 is refused for an
// integer field, even though integers are accepted for floats. A byte-order mark or any text after
// the document fails. In the five-element network array, column 25 falls on the fifth element,
// since that section has four fields.
TEST(SettingsRead, FileTextCases) {
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.name);
    auto r = read_settings_json(c.text);
    if (c.holds) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_TRUE(c.holds(*r));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

// The page's value follows the same rules; its messages carry no position.
TEST(SettingsRead, PageValueCases) {
  struct Case {
    const char* value;
    const char* error;
  };
  // A too-long array reports invalid length 5 here, where the text form reports trailing
  // characters.
  const Case cases[] = {
      {R"({"general":{"theme":"Dark"}})", "unknown variant `Dark`, expected one of `system`, `dark`, `light`"},
      {R"({"network":{"port":70000}})", "invalid value: integer `70000`, expected u16"},
      {R"({"network":[true,1,[],6,7]})", "invalid length 5, expected fewer elements in array"},
      {R"({"switching":{"delayMs":250.5}})", "invalid type: floating point `250.5`, expected u32"},
      {R"({"general":{"onboarded":"yes"}})", "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The value is parsed by nlohmann::json beforehand, so only the settings rules can fail, never
    // JSON syntax.
    auto r = read_settings_value(nlohmann::json::parse(c.value));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
  // The object form of an enumeration and a one-element mouse array, which sets pointer speed,
  // both read through this path too.
  auto ok = read_settings_value(nlohmann::json::parse(R"({"general":{"theme":{"light":null}},"mouse":[2.5]})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->general.theme, Theme::light);
  EXPECT_EQ(ok->mouse.pointer_speed, 2.5);
  // invalid_settings_arg wraps a message in the set_settings command's argument error.
  EXPECT_EQ(invalid_settings_arg("x"), "invalid args `settings` for command `set_settings`: x");
}

TEST(SettingsWrite, DefaultFileFormByteForByte) {
  test::TempDir dir;
  auto path = dir / "settings.json";
  // The file form uses a two-space indent, keeps keys in each section's declared order rather than
  // sorted, and writes floats with a decimal point.
  ASSERT_TRUE(save_settings(path, default_settings()));
  std::string text = test::read_text(path);
  // Only the opening and closing sections are pinned byte for byte; the read-back below covers the
  // sections between them.
  EXPECT_TRUE(text.starts_with(R"({
  "general": {
    "deviceName": "",
    "launchAtLogin": false,
    "startMinimized": false,
    "closeToTray": true,
    "notifications": true,
    "sounds": false,
    "theme": "system",
    "flavor": "classic",
    "reduceMotion": false,
    "translucentWindow": true,
    "onboarded": false
  },
  "switching": {
    "enabled": true,
    "delayMs": 0,
    "doubleTap": false,
    "doubleTapWindowMs": 450,
    "cornerSize": 0,
    "corners": {
      "topLeft": true,
      "topRight": true,
      "bottomLeft": true,
      "bottomRight": true
    },
    "blockWhileDragging": true,
    "requiredModifier": "none",
    "blockFullscreen": true,
    "edgeMapping": "direct",
    "localInputTakesOver": true
  },
  "mouse": {
    "pointerSpeed": 1.0,
    "scrollSpeed": 1.0,
)")) << text;
  EXPECT_NE(text.find(R"(
  "network": {
    "discovery": true,
    "port": 24727,
    "manualPeers": [],
    "heartbeatTimeoutSecs": 6
  },
  "advanced": {
    "logLevel": "info",
    "showStats": false
  }
})"),
            std::string::npos)
      << text;
  // The file ends at the closing brace, with no trailing newline.
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(load_settings(path), default_settings());
}

TEST(SettingsWrite, BothFormsReadBackEqual) {
  Settings s;
  // Many fields move off their defaults, and the name holds a quote and a newline, so a field
  // dropped or badly escaped in either form breaks the equality checks.
  s.general.device_name = "Desk \"one\"\n";
  s.general.theme = Theme::light;
  s.switching.required_modifier = RequiredModifier::meta;
  s.mouse.pointer_speed = 0.1;
  s.keyboard.mac_to_pc = ModifierMap{};
  s.hotkeys.next_device = Hotkey{};
  s.clipboard.mode = ClipboardMode::on_switch;
  s.files.conflict = ConflictPolicy::skip;
  // Manual peers keep their surrounding spaces through writing and reading.
  s.network.manual_peers = {"192.168.1.20", " host:99 "};
  s.advanced.log_level = "verbose";

  std::string compact = serialize_settings(s);
  // The first raw space, newline or tab must be a space. JSON escapes the name's newline, so the
  // first raw blank is the one inside the device name.
  EXPECT_EQ(compact.find_first_of(" \n\t"), compact.find(' '));  // blanks only inside strings
  EXPECT_NE(
      compact.find(
          R"("network":{"discovery":true,"port":24727,"manualPeers":["192.168.1.20"," host:99 "],"heartbeatTimeoutSecs":6})"),
      std::string::npos)
      << compact;
  // Read back as a value, the compact text must restore every field.
  auto from_page = read_settings_value(nlohmann::json::parse(compact));
  ASSERT_TRUE(from_page);
  EXPECT_EQ(*from_page, s);

  test::TempDir dir;
  ASSERT_TRUE(save_settings(dir / "settings.json", s));
  EXPECT_EQ(load_settings(dir / "settings.json"), s);
}

TEST(SettingsSanitize, Clamps) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> set;
    std::function<bool(const Settings&)> holds;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Ranges by case: pointer speed 0.1 to 5, scroll speed 0.1 to 10, delay up to 5000 ms,
  // double-tap window 100 to 2000 ms, corner size up to 500 and heartbeat 2 to 60 s. A NaN or
  // infinite speed returns to 1.0 rather than a bound. A port below 1024 returns to the default
  // 24727 rather than being raised to 1024.
  const Case cases[] = {
      {"pointer speed NaN", [](Settings& s) { s.mouse.pointer_speed = std::nan(""); },
       [](const Settings& s) { return s.mouse.pointer_speed == 1.0; }},
      {"pointer speed -inf", [&](Settings& s) { s.mouse.pointer_speed = -inf; },
       [](const Settings& s) { return s.mouse.pointer_speed == 1.0; }},
      {"pointer speed 0 and 7",
       [](Settings& s) {
         // Pointer speed 0 rises to 0.1, and scroll speed 12 drops to 10.
         s.mouse.pointer_speed = 0;
         s.mouse.scroll_speed = 12;
       },
       [](const Settings& s) { return s.mouse.pointer_speed == 0.1 && s.mouse.scroll_speed == 10.0; }},
      {"scroll speed bounds",
       [](Settings& s) {
         s.mouse.scroll_speed = 0.05;
         s.mouse.pointer_speed = 7;
       },
       [](const Settings& s) { return s.mouse.scroll_speed == 0.1 && s.mouse.pointer_speed == 5.0; }},
      {"scroll speed inf", [&](Settings& s) { s.mouse.scroll_speed = inf; },
       [](const Settings& s) { return s.mouse.scroll_speed == 1.0; }},
      {"delay", [](Settings& s) { s.switching.delay_ms = 9000; },
       [](const Settings& s) { return s.switching.delay_ms == 5000; }},
      {"double tap low", [](Settings& s) { s.switching.double_tap_window_ms = 99; },
       [](const Settings& s) { return s.switching.double_tap_window_ms == 100; }},
      {"double tap kept", [](Settings& s) { s.switching.double_tap_window_ms = 101; },
       [](const Settings& s) { return s.switching.double_tap_window_ms == 101; }},
      {"double tap high", [](Settings& s) { s.switching.double_tap_window_ms = 5000; },
       [](const Settings& s) { return s.switching.double_tap_window_ms == 2000; }},
      {"corner size", [](Settings& s) { s.switching.corner_size = 501; },
       [](const Settings& s) { return s.switching.corner_size == 500; }},
      {"port 1023", [](Settings& s) { s.network.port = 1023; },
       [](const Settings& s) { return s.network.port == 24727; }},
      {"port 1024", [](Settings& s) { s.network.port = 1024; },
       [](const Settings& s) { return s.network.port == 1024; }},
      {"port 0", [](Settings& s) { s.network.port = 0; }, [](const Settings& s) { return s.network.port == 24727; }},
      {"heartbeat 0 and 61", [](Settings& s) { s.network.heartbeat_timeout_secs = 0; },
       [](const Settings& s) { return s.network.heartbeat_timeout_secs == 2; }},
      {"heartbeat 61", [](Settings& s) { s.network.heartbeat_timeout_secs = 61; },
       [](const Settings& s) { return s.network.heartbeat_timeout_secs == 60; }},
      {"name trimmed", [](Settings& s) { s.general.device_name = "  Desk  "; },
       [](const Settings& s) { return s.general.device_name == "Desk"; }},
      {"name of spaces", [](Settings& s) { s.general.device_name = "\u3000 \t"; },
       [](const Settings& s) { return s.general.device_name.empty(); }},
      {"name cut to 64", [](Settings& s) { s.general.device_name = std::string(70, 'a'); },
       [](const Settings& s) { return s.general.device_name == std::string(64, 'a'); }},
      {"cut keeps a space at 64", [](Settings& s) { s.general.device_name = std::string(63, 'a') + " bcd"; },
       [](const Settings& s) { return s.general.device_name == std::string(63, 'a') + " "; }},
      {"cut counts characters",
       [](Settings& s) {
         // The name is trimmed, with spaces such as U+3000 counted as blank, then cut to 64
         // characters, not bytes. Here 70 two-byte characters leave 64, which is 128 bytes. No
         // trim follows the cut, so 63 letters plus " bcd" keeps a trailing space.
         s.general.device_name.clear();
         for (int i = 0; i < 70; ++i) s.general.device_name += "\xC3\xA9";
       },
       [](const Settings& s) { return s.general.device_name.size() == 128; }},
      {"blank manual peers removed",
       [](Settings& s) {
         // Only empty or all-blank peers are dropped, and the survivors keep their spaces.
         s.network.manual_peers = {" 10.0.0.2 ", "", "   "};
       },
       [](const Settings& s) { return s.network.manual_peers == std::vector<std::string>{" 10.0.0.2 "}; }},
      {"other fields untouched",
       [](Settings& s) {
         // Fields without a rule, such as a zero image limit, an empty flavor or an unknown log
         // level, pass through unchanged.
         s.clipboard.max_image_mb = 0;
         s.general.flavor = "";
         s.advanced.log_level = "loud";
       },
       [](const Settings& s) {
         return s.clipboard.max_image_mb == 0 && s.general.flavor.empty() && s.advanced.log_level == "loud";
       }},
  };
  // Each case starts from default settings, changes a field or two, and checks the sanitized
  // result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    c.set(s);
    sanitize_settings(s);
    EXPECT_TRUE(c.holds(s));
  }
}

}  // namespace
}  // namespace quolla::config
