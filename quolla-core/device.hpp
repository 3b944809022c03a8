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

// A screen the geometry can work with: finite numbers, at least one pixel wide and high.
// Peers can send anything; screens that fail this never enter the world or a stored document.
bool is_usable(const Screen& screen);

// The operating system this build runs on, as it announces itself.
#if defined(_WIN32)
inline constexpr Os kThisOs = Os::windows;
#elif defined(__APPLE__)
inline constexpr Os kThisOs = Os::macos;
#else
inline constexpr Os kThisOs = Os::linux;
#endif

}  // namespace quolla
