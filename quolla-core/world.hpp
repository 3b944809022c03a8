#pragma once
// The screens of all arranged computers in one plane, and the pointer geometry over it: where a
// motion ends on a computer's screens and where the pointer lands when it crosses an edge.
//
// Coordinates are pixels of the owning computer's desktop (x right, y down); the plane uses the
// same unit with no scaling. Rectangles are half-open. Everything here is a pure function over
// values the caller owns; the motion queries make linear passes over the few screens and
// allocate nothing beyond their results.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quolla-core/config/layout.hpp"
#include "quolla-core/device.hpp"

namespace quolla {

// Screens and positions reported by peers may hold non-finite numbers or sizes below one pixel.
// Nothing here can order or clamp such values meaningfully, so they never enter the plane: the
// engine refuses them where they arrive (is_usable_screen, is_finite_pos), and the functions
// below skip them as well (a device with any unusable screen, or with a non-finite position, is
// left unplaced).

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  bool operator==(const Rect&) const = default;
};

// The smallest rectangle holding all the screens; none when there are no screens or one of them
// is not usable.
std::optional<Rect> bounding_box(std::span<const Screen> screens);

// One device as new devices are placed beside it: its id and its screens' bounding box.
struct DeviceBox {
  std::string device_id;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Gives every listed device without a position one, to the right of everything listed that is
// placed, centred on its height; new devices go in id order. True when positions were added.
bool place_new_devices(Layout& layout, std::span<const DeviceBox> devices);

struct WorldScreen {
  std::string device_id;
  double x = 0;  // in the device's own desktop pixels
  double y = 0;
  double width = 0;
  double height = 0;
  double world_x = 0;  // in the plane
  double world_y = 0;
  double world_width = 0;
  double world_height = 0;

  Rect own_rect() const { return {x, y, width, height}; }
  Rect world_rect() const { return {world_x, world_y, world_width, world_height}; }
  bool operator==(const WorldScreen&) const = default;
};

// Built whole from the layout and the current screens whenever either changes; never edited.
struct World {
  struct Offset {
    double dx = 0;
    double dy = 0;
    bool operator==(const Offset&) const = default;
  };
  std::vector<WorldScreen> screens;  // in build order, the local computer's first
  // A device has an offset exactly when it has screens in the list; plane = own + offset.
  std::map<std::string, Offset, std::less<>> offsets;
};

// One device handed to world_offsets: its id and the screens it reports (views of the caller's
// data).
struct DeviceScreens {
  std::string_view device_id;
  std::span<const Screen> screens;
};

// Places every listed device that has a position and usable screens. A device listed again
// replaces its earlier entry.
World world_offsets(const std::map<std::string, Pos>& positions, std::span<const DeviceScreens> devices);

// The point moved onto the rectangle's pixels (its last column and row are inclusive); a
// rectangle under one pixel wide or high clamps to its left or top.
Point clamp_to_screen(const Rect& rect, double x, double y);

// The point when it lies on one of the screens (or there are none), else moved onto the nearest
// one, earlier screens winning ties.
Point clamp_to_screens(std::span<const Screen> screens, double x, double y);

// The device's screen holding the point (in the device's own pixels), else the nearest one,
// earlier screens winning ties; null when the device has no screen in the world.
const WorldScreen* screen_at(const World& world, std::string_view device_id, double x, double y);

// The side of a screen the pointer leaves by.
enum class EdgeDirection : std::uint8_t { left = 0, right = 1, up = 2, down = 3 };

// At most two directions, at most one per axis, the one overshot further first.
class EdgeDirections {
 public:
  EdgeDirections() = default;
  EdgeDirections(std::initializer_list<EdgeDirection> directions);
  void push_back(EdgeDirection direction);  // a third one is dropped
  std::size_t size() const { return size_; }
  const EdgeDirection* begin() const { return items_.data(); }
  const EdgeDirection* end() const { return items_.data() + size_; }
  EdgeDirection operator[](std::size_t i) const { return items_[i]; }
  bool operator==(const EdgeDirections& other) const;

 private:
  std::array<EdgeDirection, 2> items_{};
  std::size_t size_ = 0;
};

struct MoveResult {
  // The moved point lies on one of the screens.
  struct Inside {
    double x = 0;
    double y = 0;
    bool operator==(const Inside&) const = default;
  };
  // The moved point left the screens across these sides; x, y is it clamped into the screen it
  // left.
  struct Edge {
    EdgeDirections directions;
    double x = 0;
    double y = 0;
    bool operator==(const Edge&) const = default;
  };
  std::variant<Inside, Edge> value;
  bool operator==(const MoveResult&) const = default;
};

// Moves the point (x, y) by (dx, dy) over one device's screens. A motion that would end on a
// non-finite point stays on the screen it started from.
MoveResult move_pointer(std::span<const Rect> screens, double x, double y, double dx, double dy);

// Where the pointer lands on another device: its id and the point in its own desktop pixels.
struct Landing {
  std::string device_id;
  double x = 0;
  double y = 0;
  bool operator==(const Landing&) const = default;
};

// The screen of another device across `direction` from `from` at the point (x, y, in the own
// pixels of from's device), and the landing on its third pixel from the side entered. With
// `proportional` the pointer keeps its fraction along the edge, else its plane position.
std::optional<Landing> cross_edge(const World& world, const WorldScreen& from, EdgeDirection direction, double x,
                                  double y, bool proportional);

}  // namespace quolla
