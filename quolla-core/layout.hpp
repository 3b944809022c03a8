#pragma once
// The arrangement of all computers' screens in one plane.
#include <cstdint>
#include <map>
#include <string>

namespace quolla {

// A device's place in the arrangement: the top-left corner of its screens' bounding box.
struct Pos {
  double x = 0;
  double y = 0;
  bool operator==(const Pos&) const = default;
};

struct Layout {
  std::uint64_t rev = 0;
  std::string author;                    // device id of the computer that made this revision
  std::map<std::string, Pos> positions;  // by device id, in byte order
  bool operator==(const Layout&) const = default;
};

}  // namespace quolla
