#pragma once
// What a computer is to the others: its operating system and its displays.
#include <cstdint>
#include <string>

// GNU dialects predefine this name; the enumerator below needs it.
#ifdef linux
#undef linux
#endif

namespace quolla {

enum class Os : std::uint8_t { macos, windows, linux };

// One display, in its computer's desktop pixels (x right, y down).
struct Screen {
  std::string id;
  std::string name;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 1.0;
  bool primary = false;
  bool operator==(const Screen&) const = default;
};

// A peer may report any numbers. A usable screen has finite x, y and scale and a finite width
// and height of one pixel or more; nothing else can be ordered, clamped or stored meaningfully.
bool is_usable_screen(const Screen& screen);
bool is_usable_length(double pixels);

// The operating system this build runs on, as it announces itself.
#if defined(_WIN32)
inline constexpr Os kThisOs = Os::windows;
#elif defined(__APPLE__)
inline constexpr Os kThisOs = Os::macos;
#else
inline constexpr Os kThisOs = Os::linux;
#endif

}  // namespace quolla
