/*
 * Helpers for the geometry tests. screen fills in a Screen's rectangle, and make_world passes a
 * list of placed devices, in list order, through world_offsets. The PrintTo overloads sit in
 * namespace quolla so googletest finds them for these types and prints failures readably.
 */
#pragma once
// Building blocks for the geometry tests: screens, small worlds and readable failure output.
#include <ostream>
#include <string>
#include <vector>

#include "quolla-core/world.hpp"

namespace quolla::test {

inline Screen screen(double x, double y, double width, double height) {
  Screen s;
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  return s;
}

struct Placed {
  std::string id;
  Pos pos;
  std::vector<Screen> screens;
};

// A world of the given devices, each at its position, in the given order.
inline World make_world(const std::vector<Placed>& devices) {
  std::map<std::string, Pos> positions;
  std::vector<DeviceScreens> list;
  for (const Placed& d : devices) {
    positions[d.id] = d.pos;
    list.push_back({d.id, d.screens});
  }
  return world_offsets(positions, list);
}

}  // namespace quolla::test

namespace quolla {

inline const char* direction_name(EdgeDirection d) {
  switch (d) {
    case EdgeDirection::left: return "left";
    case EdgeDirection::right: return "right";
    case EdgeDirection::up: return "up";
    case EdgeDirection::down: return "down";
  }
  // This is reached only for a value outside the four directions.
  return "?";
}

inline void PrintTo(const MoveResult& r, std::ostream* os) {
  if (const auto* in = std::get_if<MoveResult::Inside>(&r.value)) {
    *os << "Inside(" << in->x << ", " << in->y << ")";
    return;
  }
  const auto& edge = std::get<MoveResult::Edge>(r.value);
  *os << "Edge([";
  for (EdgeDirection d : edge.directions) *os << direction_name(d) << " ";
  *os << "], " << edge.x << ", " << edge.y << ")";
}

inline void PrintTo(const Landing& l, std::ostream* os) {
  *os << "Landing(" << l.device_id << ", " << l.x << ", " << l.y << ")";
}

inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

}  // namespace quolla
