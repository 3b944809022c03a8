// Moving a controlled computer's pointer over its screens.
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "world/world_fixture.hpp"

namespace quolla {
namespace {

using Dir = EdgeDirection;
using Inside = MoveResult::Inside;
using Edge = MoveResult::Edge;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// move_pointer answers Inside with the new point when it stays on the screens; otherwise it
// answers Edge with the sides it left by, farther overshoot first, and the point clamped to the
// nearest screen. For example, (10, 10) moved by (-20, -15) ends at (-10, -5), which is 10 past
// the left and 5 past the top.
TEST(MovePointer, FollowsTheMotionOverTheScreens) {
  struct Case {
    const char* what;
    std::vector<Rect> screens;
    Point from;
    Point by;
    MoveResult expected;
  };
  const std::vector<Rect> pair{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
  const std::vector<Rect> stacked{{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}};
  const std::vector<Rect> apart{{0, 0, 100, 100}, {300, 0, 100, 100}};
  const std::vector<Rect> single{{0, 0, 1920, 1080}};
  // From (250, 50) the end point (250, -50) is 50 from the screen at x 300 and 150 from the other,
  // so it clamps to (300, 0); slides clamp too, as (1930, 1085) does to row 1079.
  const Case cases[] = {
      {"no screens drop the motion", {}, {5, 5}, {10, 10}, {Inside{5, 5}}},
      {"onto the neighbour", pair, {1910, 500}, {20, 0}, {Inside{1930, 500}}},
      {"sideways slide", pair, {1910, 1075}, {20, 10}, {Inside{1930, 1079}}},
      {"vertical slide", stacked, {1915, 1075}, {10, 10}, {Inside{1919, 1085}}},
      {"left further than up", pair, {10, 10}, {-20, -15}, {Edge{{Dir::left, Dir::up}, 0, 0}}},
      {"up further than left", pair, {10, 10}, {-12, -20}, {Edge{{Dir::up, Dir::left}, 0, 0}}},
      {"equal keeps horizontal first", pair, {10, 10}, {-15, -15}, {Edge{{Dir::left, Dir::up}, 0, 0}}},
      {"one pixel past the right", single, {1919, 500}, {1, 0}, {Edge{{Dir::right}, 1919, 500}}},
      {"down only", single, {700, 1079}, {0, 3}, {Edge{{Dir::down}, 700, 1079}}},
      {"from off-screen, nearest is s", apart, {250, 50}, {0, -100}, {Edge{{Dir::left, Dir::up}, 300, 0}}},
      {"non-finite motion stays on s", pair, {10, 10}, {kNaN, 0}, {Inside{0, 10}}},
      {"infinite motion stays on s", pair, {10, 10}, {kInf, -kInf}, {Inside{1919, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(move_pointer(c.screens, c.from.x, c.from.y, c.by.x, c.by.y), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace quolla
