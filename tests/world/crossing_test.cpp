// Crossing an edge onto another computer's screen.
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "world/world_fixture.hpp"

namespace quolla {
namespace {

using test::make_world;
using test::screen;
using Dir = EdgeDirection;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// This computer A (1920x1080) with peer B (2560x1440) placed to its right, 180 higher.
World example_world() {
  // B starts at A's right side, x 1920, and spans world rows -180..1259.
  return make_world({
      {"A", {0, 0}, {screen(0, 0, 1920, 1080)}},
      {"B", {1920, -180}, {screen(0, 0, 2560, 1440)}},
  });
}

// Direct: A's row 270 is B's row 270 + 180 = 450, on B's third column, 2. Proportional: 270 of
// 1080 is a quarter, and a quarter of 1440 is 360.
TEST(CrossEdge, LandsOnThePeerDirectOrProportional) {
  const World world = example_world();
  const WorldScreen* local = screen_at(world, "A", 1919, 270);
  ASSERT_EQ(local, &world.screens[0]);
  EXPECT_EQ(cross_edge(world, *local, Dir::right, 1919, 270, false), (Landing{"B", 2, 450}));
  EXPECT_EQ(cross_edge(world, *local, Dir::right, 1919, 270, true), (Landing{"B", 2, 360}));
  // No other device lies in any other direction.
  for (Dir d : {Dir::left, Dir::up, Dir::down}) {
    EXPECT_EQ(cross_edge(world, *local, d, 1919, 270, false), std::nullopt);
  }
}

TEST(CrossEdge, PointerComesHomeFromThePeer) {
  const World world = example_world();
  const std::vector<Rect> peer{world.screens[1].own_rect()};
  // Starting from B's (3, 700), a step of -10 stops at B's left side, x 0.
  const MoveResult moved = move_pointer(peer, 3, 700, -10, 0);
  ASSERT_EQ(moved, (MoveResult{MoveResult::Edge{{Dir::left}, 0, 700}}));
  const WorldScreen* from = screen_at(world, "B", 0, 700);
  ASSERT_EQ(from, &world.screens[1]);
  // B's row 700 is A's row 700 - 180 = 520, and the third column from A's right side is 1917.
  EXPECT_EQ(cross_edge(world, *from, Dir::left, 0, 700, false), (Landing{"A", 1917, 520}));
}

TEST(CrossEdge, LandsOnTheThirdPixelFromTheSideEntered) {
  // Peers on every side of A, each reporting its screen at its own (100, 100).
  const World world = make_world({
      {"A", {0, 0}, {screen(0, 0, 1920, 1080)}},
      {"L", {-1280, 0}, {screen(100, 100, 1280, 1024)}},
      {"R", {1920, 0}, {screen(100, 100, 1280, 1024)}},
      {"U", {0, -900}, {screen(100, 100, 1600, 900)}},
      {"D", {0, 1080}, {screen(100, 100, 1600, 900)}},
  });
  const WorldScreen& a = world.screens[0];
  // Landings are given in the target's own coordinates, so its (100, 100) origin is added:
  // crossing left lands on 100 + 1280 - 3 = 1377 and crossing right on 100 + 2 = 102.
  EXPECT_EQ(cross_edge(world, a, Dir::left, 0, 500, false), (Landing{"L", 100 + 1277, 600}));
  EXPECT_EQ(cross_edge(world, a, Dir::right, 1919, 500, false), (Landing{"R", 102, 600}));
  EXPECT_EQ(cross_edge(world, a, Dir::up, 700, 0, false), (Landing{"U", 800, 100 + 897}));
  EXPECT_EQ(cross_edge(world, a, Dir::down, 700, 1079, false), (Landing{"D", 800, 102}));
  // Past the end of the shorter or narrower target: its last row or column.
  EXPECT_EQ(cross_edge(world, a, Dir::right, 1919, 1070, false), (Landing{"R", 102, 1123}));
  EXPECT_EQ(cross_edge(world, a, Dir::down, 1900, 1079, false), (Landing{"D", 1699, 102}));
  // Proportional: the same fraction of the side.
  EXPECT_EQ(cross_edge(world, a, Dir::right, 1919, 540, true), (Landing{"R", 102, 612}));
}

TEST(CrossEdge, CandidatesMustLieBeyondTheSideAndShareTheSpan) {
  struct Case {
    const char* what;
    Pos peer;
    std::optional<Landing> expected;
  };
  // Touching only at the end of the span is no overlap. B's centre must lie strictly beyond x
  // 1920: placed at 960 its centre is 1920, at 961 it is 1921. With only one row shared, row 500
  // clamps to B's first row, 0.
  const Case cases[] = {
      {"span touches at the end only", {1920, 1080}, std::nullopt},
      {"span overlaps one row", {1920, 1079}, Landing{"B", 2, 0}},
      {"centre exactly on the side", {960, 0}, std::nullopt},
      {"centre one pixel beyond", {961, 0}, Landing{"B", 2, 500}},
      {"far away but alone", {9000, 0}, Landing{"B", 2, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const World world = make_world(
        {{"A", {0, 0}, {screen(0, 0, 1920, 1080)}}, {"B", c.peer, {screen(0, 0, 1920, 1080)}}});
    EXPECT_EQ(cross_edge(world, world.screens[0], Dir::right, 1919, 500, false), c.expected);
  }
}

TEST(CrossEdge, ScreensWithinTwoPixelsOfTheNearestCompeteAlongTheEdge) {
  // B touches A's right side but covers only rows 0..499; C covers the rows under the pointer
  // (y 800) at `gap` pixels from the side.
  struct Case {
    double gap;
    const char* lands_on;
  };
  // B sits at distance 0, but its rows 0..499 miss row 800. C holds that row and wins while its
  // gap is at most two pixels; at a gap of 3 the nearest, B, is taken.
  const Case cases[] = {{0, "C"}, {2, "C"}, {3, "B"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    const World world = make_world({
        {"A", {0, 0}, {screen(0, 0, 1920, 1080)}},
        {"B", {1920, 0}, {screen(0, 0, 1920, 500)}},
        {"C", {1920 + c.gap, 500}, {screen(0, 0, 1920, 580)}},
    });
    const auto landing = cross_edge(world, world.screens[0], Dir::right, 1919, 800, false);
    ASSERT_TRUE(landing);
    EXPECT_EQ(landing->device_id, c.lands_on);
  }
}

TEST(CrossEdge, EqualDistancesGoToTheEarlierScreen) {
  // The pointer's row lies in both peers' spans.
  const World world = make_world({
      {"A", {0, 0}, {screen(0, 0, 1920, 1080)}},
      {"C", {1921, 0}, {screen(0, 0, 1920, 1080)}},
      {"B", {1920, 0}, {screen(0, 0, 1920, 1080)}},
  });
  // C lies one pixel farther than B, both hold row 10, and C is chosen because it is listed first.
  EXPECT_EQ(cross_edge(world, world.screens[0], Dir::right, 1919, 10, false), (Landing{"C", 2, 10}));
}

TEST(CrossEdge, NeverLandsOnTheDeviceItLeaves) {
  const World world = make_world({
      {"A", {0, 0}, {screen(0, 0, 1920, 1080), screen(1920, 0, 1920, 1080)}},
      {"B", {0, 1080}, {screen(0, 0, 3840, 1080)}},
  });
  // A's second screen lies right of its first but belongs to A, and B lies below, so nothing is
  // found; a screen of a device outside the world, or an empty world, finds nothing either.
  EXPECT_EQ(cross_edge(world, world.screens[0], Dir::right, 1919, 500, false), std::nullopt);
  const WorldScreen stranger{"X", 0, 0, 100, 100, 0, 0, 100, 100};
  EXPECT_EQ(cross_edge(world, stranger, Dir::down, 50, 99, false), std::nullopt);
  EXPECT_EQ(cross_edge(World{}, world.screens[0], Dir::down, 50, 99, false), std::nullopt);
}

TEST(CrossEdge, StaysOnTargetsNarrowerThanThreePixels) {
  const World world = make_world({
      {"A", {0, 0}, {screen(0, 0, 1920, 1080)}},
      {"B", {1920, 0}, {screen(0, 0, 2, 1080)}},
      {"C", {-1, 0}, {screen(0, 0, 1, 1080)}},
  });
  const WorldScreen& a = world.screens[0];
  // B is 2 wide, so the third column, 2, clamps to its last column, 1; C is 1 wide and lands on
  // column 0.
  EXPECT_EQ(cross_edge(world, a, Dir::right, 1919, 500, false), (Landing{"B", 1, 500}));
  EXPECT_EQ(cross_edge(world, a, Dir::left, 0, 500, false), (Landing{"C", 0, 500}));
}

TEST(CrossEdge, NonFinitePointerStillLandsOnTheTarget) {
  const World world = example_world();
  // A NaN row lands on B's first row, 0, in both modes.
  EXPECT_EQ(cross_edge(world, world.screens[0], Dir::right, 1919, kNaN, false), (Landing{"B", 2, 0}));
  EXPECT_EQ(cross_edge(world, world.screens[0], Dir::right, 1919, kNaN, true), (Landing{"B", 2, 0}));
}

}  // namespace
}  // namespace quolla
