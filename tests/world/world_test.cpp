// Building the world, clamping into a screen and finding the screen under a point.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "world/world_fixture.hpp"

namespace quolla {
namespace {

using test::make_world;
using test::screen;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(BoundingBox, SpansAllScreens) {
  // The box runs from the leftmost x (-1280) to the rightmost edge (0 + 1920), a width of 3200,
  // and from top 0 to bottom 200 + 1024 = 1224; with no screens there is no box at all.
  const Screen screens[] = {screen(0, 0, 1920, 1080), screen(-1280, 200, 1280, 1024)};
  EXPECT_EQ(bounding_box(screens), (Rect{-1280, 0, 3200, 1224}));
  EXPECT_EQ(bounding_box({}), std::nullopt);
}

// A 1x1 screen at a fractional, negative origin is still accepted, so exactly one pixel is the
// smallest allowed size and the origin need not be whole.
TEST(UsableScreen, RefusesNonFiniteValuesAndSizesBelowOnePixel) {
  EXPECT_TRUE(is_usable_screen(screen(-5, 3.5, 1, 1)));
  // Each bad case copies one valid 1920x1080 screen and changes a single field, so every rejection
  // is caused by that field alone.
  const auto with = [](auto change) {
    Screen s = screen(0, 0, 1920, 1080);
    change(s);
    return s;
  };
  const Screen bad[] = {
      with([](Screen& s) { s.x = kNaN; }),     with([](Screen& s) { s.y = -kInf; }),
      with([](Screen& s) { s.scale = kNaN; }), with([](Screen& s) { s.width = 0.5; }),
      with([](Screen& s) { s.height = 0; }),   with([](Screen& s) { s.width = -1920; }),
      with([](Screen& s) { s.width = kInf; }), with([](Screen& s) { s.height = kNaN; }),
  };
  for (const Screen& s : bad) {
    EXPECT_FALSE(is_usable_screen(s)) << s.x << " " << s.y << " " << s.width << "x" << s.height;
  }
  EXPECT_TRUE(is_finite_pos({-1e6, 0.25}));
  EXPECT_FALSE(is_finite_pos({kNaN, 0}));
  EXPECT_FALSE(is_finite_pos({0, kInf}));
}

TEST(WorldOffsets, ShiftsEachDeviceAsOneBlockToItsPosition) {
  // Device C's screens span from x -1280 and y 0, so its offset is its position minus that corner:
  // (500 + 1280, 50 - 0) = (1780, 50).
  const World world = make_world({
      {"A", {0, 0}, {screen(0, 0, 1920, 1080)}},
      {"B", {1920, -180}, {screen(0, 0, 2560, 1440)}},
      {"C", {500, 50}, {screen(0, 0, 1920, 1080), screen(-1280, 100, 1280, 1024)}},
  });
  const std::map<std::string, World::Offset, std::less<>> offsets{{"A", {0, 0}}, {"B", {1920, -180}}, {"C", {1780, 50}}};
  EXPECT_EQ(world.offsets, offsets);
  // Each entry holds the device id, the screen's own rectangle, then its world rectangle; C's
  // second screen lands at (-1280 + 1780, 100 + 50) = (500, 150).
  const std::vector<WorldScreen> screens{
      {"A", 0, 0, 1920, 1080, 0, 0, 1920, 1080},
      {"B", 0, 0, 2560, 1440, 1920, -180, 2560, 1440},
      {"C", 0, 0, 1920, 1080, 1780, 50, 1920, 1080},
      {"C", -1280, 100, 1280, 1024, 500, 150, 1280, 1024},
  };
  EXPECT_EQ(world.screens, screens);
}

TEST(WorldOffsets, LeavesOutDevicesWithoutPositionOrScreens) {
  std::map<std::string, Pos> positions{{"A", {0, 0}}, {"B", {100, 0}}};
  const std::vector<Screen> one{screen(0, 0, 100, 100)};
  // "a" differs from "A" only in case and has no position, B has a position but no screens, and C
  // has screens but no position, so only A is kept.
  const DeviceScreens devices[] = {{"a", one}, {"B", {}}, {"C", one}, {"A", one}};
  const World world = world_offsets(positions, devices);
  ASSERT_EQ(world.screens.size(), 1u);
  EXPECT_EQ(world.screens[0].device_id, "A");
  EXPECT_EQ(world.offsets.size(), 1u);
  EXPECT_TRUE(world.offsets.contains("A"));
}

TEST(WorldOffsets, DeviceListedAgainReplacesItsEarlierEntry) {
  std::map<std::string, Pos> positions{{"A", {0, 0}}, {"B", {1000, 0}}};
  const std::vector<Screen> first{screen(0, 0, 100, 100), screen(100, 0, 100, 100)};
  const std::vector<Screen> later{screen(50, 50, 300, 300)};
  const std::vector<Screen> b{screen(0, 0, 10, 10)};
  // The second A entry replaces the first one: its only screen starts at (50, 50), so the offset
  // becomes (0 - 50, 0 - 50). A's screens are also listed after B's.
  const DeviceScreens devices[] = {{"A", first}, {"B", b}, {"A", later}};
  const World world = world_offsets(positions, devices);
  EXPECT_EQ(world.offsets.at("A"), (World::Offset{-50, -50}));
  ASSERT_EQ(world.screens.size(), 2u);
  EXPECT_EQ(world.screens[0].device_id, "B");
  EXPECT_EQ(world.screens[1], (WorldScreen{"A", 50, 50, 300, 300, 0, 0, 300, 300}));
}

TEST(WorldOffsets, NeverHoldsUnusableValues) {
  struct Case {
    const char* what;
    Pos pos;
    std::vector<Screen> screens;
  };
  // Each bad device must be dropped whole; a single unusable screen is enough. In the overflow
  // cases, 1.7e308 plus 1.7e308 exceeds the largest double, either in the offset or in the right
  // edge.
  const Case cases[] = {
      {"NaN position", {kNaN, 0}, {screen(0, 0, 100, 100)}},
      {"infinite position", {0, -kInf}, {screen(0, 0, 100, 100)}},
      {"one NaN screen", {0, 0}, {screen(0, 0, 100, 100), screen(kNaN, 0, 100, 100)}},
      {"zero-wide screen", {0, 0}, {screen(0, 0, 0, 100)}},
      {"half-pixel screen", {0, 0}, {screen(0, 0, 100, 0.5)}},
      {"offset overflows", {1.7e308, 0}, {screen(-1.7e308, 0, 100, 100)}},
      {"edge overflows", {1.7e308, 0}, {screen(0, 0, 1.7e308, 100)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A valid device sits beside the bad one, so the test also checks that dropping one device
    // keeps the others.
    const World world = make_world({{"ok", {0, 0}, {screen(0, 0, 1920, 1080)}}, {"bad", c.pos, c.screens}});
    EXPECT_FALSE(world.offsets.contains("bad"));
    ASSERT_EQ(world.screens.size(), 1u);
    EXPECT_EQ(world.screens[0].device_id, "ok");
    // A dropped device has no screens, so looking up any point on it finds nothing.
    EXPECT_EQ(screen_at(world, "bad", 0, 0), nullptr);
  }
}

TEST(ClampToScreen, KeepsThePointOnTheLastPixelColumnAndRow) {
  struct Case {
    Rect rect;
    Point in;
    Point out;
  };
  const Rect full{0, 0, 1920, 1080};
  // A point is held to the last whole pixel column and row: 1920 becomes 1919. A fraction inside
  // that range is kept as it is. NaN goes to the left edge and +infinity goes to the bottom row.
  const Case cases[] = {
      {full, {2000, 50}, {1919, 50}},
      {full, {-5, -5}, {0, 0}},
      {full, {1920, 1080}, {1919, 1079}},
      {full, {1919.5, 3.25}, {1919, 3.25}},
      {full, {100.5, 3.25}, {100.5, 3.25}},
      {{100, 100, 0.5, 0}, {500, 500}, {100, 100}},  // under a pixel: left and top
      {full, {kNaN, kInf}, {0, 1079}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clamp_to_screen(c.rect, c.in.x, c.in.y), c.out) << c.in.x << ", " << c.in.y;
  }
}

TEST(ClampToScreens, KeepsPointsOnAScreenAndMovesOthersOntoTheNearest) {
  const std::vector<Screen> screens{{"1", "Left", 0, 0, 1000, 800, 1.0, true},
                                    {"2", "Right", 1000, 100, 500, 500, 1.0, false}};
  struct Case {
    Point in, out;
  };
  // From (1200, 700) the right screen's clamp (1200, 599) is 101 away and the left screen's (999,
  // 700) is 201 away. From (1000, 99) both clamps, (999, 99) and (1000, 100), are 1 away.
  const Case cases[] = {
      {{999.5, 50}, {999.5, 50}},                           // on the left screen, between pixels
      {{1200, 50}, {1200, 100}},                            // above the right screen
      {{1200, 700}, {1200, 599}},                           // below the right screen, nearer than the left one
      {{2000, -10}, {1499, 100}}, {{1000, 99}, {999, 99}},  // as near to both: the earlier screen
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_to_screens(screens, c.in.x, c.in.y), c.out) << c.in.x << ", " << c.in.y;
  // With no screens the point comes back unchanged.
  EXPECT_EQ(clamp_to_screens({}, -5, 7), (Point{-5, 7}));
}

TEST(ScreenAt, FindsTheHoldingScreenByItsOwnRectangle) {
  // Both devices report their screens at (0, 0); only the asked device's count.
  const World world = make_world({
      {"A", {0, 0}, {screen(0, 0, 1920, 1080), screen(1920, 0, 1920, 1080)}},
      {"B", {5000, 0}, {screen(0, 0, 2560, 1440)}},
  });
  EXPECT_EQ(screen_at(world, "B", 5, 5), &world.screens[2]);
  EXPECT_EQ(screen_at(world, "A", 1919.5, 5), &world.screens[0]);
  EXPECT_EQ(screen_at(world, "A", 1920, 5), &world.screens[1]);  // half-open
  EXPECT_EQ(screen_at(world, "C", 5, 5), nullptr);
}

TEST(ScreenAt, OtherwiseTakesTheNearestEarlierOnTies) {
  const World world = make_world({
      {"A", {0, 0}, {screen(0, 0, 100, 100), screen(200, 0, 100, 100)}},
      {"B", {0, 0}, {screen(200, 0, 100, 100), screen(0, 0, 100, 100)}},
  });
  // At x 149.5 the last column of the first screen (99) and the start of the second (200) are both
  // 50.5 away. A keeps its first screen. B lists the 200 screen first, so it gets
  // world.screens[2].
  EXPECT_EQ(screen_at(world, "A", 100, 50), &world.screens[0]);  // on x + width: nearest
  EXPECT_EQ(screen_at(world, "A", 180, -30), &world.screens[1]);
  EXPECT_EQ(screen_at(world, "A", 149.5, 50), &world.screens[0]);
  EXPECT_EQ(screen_at(world, "B", 149.5, 50), &world.screens[2]);
  // A NaN coordinate matches no screen on distance, and the first screen of the device is
  // returned.
  EXPECT_EQ(screen_at(world, "A", kNaN, 50), &world.screens[0]);
}

}  // namespace
}  // namespace quolla
