// Giving new devices a position beside those already arranged.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quolla-core/world.hpp"

namespace quolla {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Boxes differ only in id and size.
DeviceBox box(std::string id, double width, double height) { return DeviceBox{std::move(id), 0, 0, width, height}; }

// The first id in order goes to the origin, and the next goes to its right, centred: (1080 - 1440)
// / 2 = -180. The revision and author are left to the caller.
TEST(PlaceNewDevices, PlacesLocalAtOriginAndPeerCentredToItsRight) {
  Layout layout;
  const DeviceBox devices[] = {box("5d41a0c3e9b27f18", 1920, 1080), box("a7e0c2f9b1d44e60", 2560, 1440)};
  EXPECT_TRUE(place_new_devices(layout, devices));
  const std::map<std::string, Pos> expected{{"5d41a0c3e9b27f18", {0, 0}}, {"a7e0c2f9b1d44e60", {1920, -180}}};
  EXPECT_EQ(layout.positions, expected);
  EXPECT_EQ(layout.rev, 0u);  // the caller raises the revision
  EXPECT_EQ(layout.author, "");
}

TEST(PlaceNewDevices, NewDevicesGoInIdOrderWhateverTheListOrder) {
  Layout layout;
  const DeviceBox devices[] = {box("c", 100, 100), box("a", 300, 100), box("b", 200, 100)};
  EXPECT_TRUE(place_new_devices(layout, devices));
  // Devices are placed in id order a, b, c, each to the right of the last: b at 300, then c at 300
  // + 200.
  const std::map<std::string, Pos> expected{{"a", {0, 0}}, {"b", {300, 0}}, {"c", {500, 0}}};
  EXPECT_EQ(layout.positions, expected);
}

TEST(PlaceNewDevices, CentresOnTheUnionRoundingHalvesAwayFromZero) {
  struct Case {
    double height;
    double y;
  };
  // y = (1080 - height) / 2, rounded half away from zero: 1081 gives -0.5, so -1; 1079 gives 0.5,
  // so 1.
  const Case cases[] = {{1440, -180}, {1081, -1}, {1079, 1}, {1080, 0}, {720, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    Layout layout;
    layout.positions["a"] = {0, 0};
    const DeviceBox devices[] = {box("a", 1920, 1080), box("b", 1000, c.height)};
    EXPECT_TRUE(place_new_devices(layout, devices));
    EXPECT_EQ(layout.positions.at("b"), (Pos{1920, c.y}));
  }
}

TEST(PlaceNewDevices, JoinsRightOfTheWholeUnion) {
  Layout layout;
  layout.positions["a"] = {0, 0};
  layout.positions["b"] = {1920, -180};
  layout.positions["c"] = {-1280.5, 300};
  const DeviceBox devices[] = {box("a", 1920, 1080), box("b", 2560, 1440), box("c", 1280, 1024), box("d", 1920, 1080)};
  // x 4480 is b's right side, 1920 + 2560, and 212 is (1504 - 1080) / 2.
  EXPECT_TRUE(place_new_devices(layout, devices));
  // Union: x -1280.5 .. 4480, y -180 .. 1324 (1504 high): y = -180 + 212 = 32.
  EXPECT_EQ(layout.positions.at("d"), (Pos{4480, 32}));
}

TEST(PlaceNewDevices, LeavesTheLayoutAloneWhenNothingIsNew) {
  Layout layout;
  layout.rev = 7;
  layout.author = "a";
  layout.positions["a"] = {0, 0};
  layout.positions["b"] = {1920, 0};
  const Layout before = layout;
  const DeviceBox devices[] = {box("b", 1920, 1080), box("a", 1920, 1080)};
  // The result is false when every listed device already has a position or the list is empty, and
  // rev and author stay untouched too.
  EXPECT_FALSE(place_new_devices(layout, devices));
  EXPECT_FALSE(place_new_devices(layout, {}));
  EXPECT_EQ(layout, before);
}

TEST(PlaceNewDevices, IgnoresPositionsOfDevicesNotListed) {
  Layout layout;
  layout.positions["gone"] = {5000, 5000};
  const DeviceBox devices[] = {box("x", 1920, 1080), box("w", 1920, 1080)};
  // The union is built from listed devices only, so gone at 5000 doesn't push w and x, which start
  // at the origin in id order; gone's stored position stays.
  EXPECT_TRUE(place_new_devices(layout, devices));
  EXPECT_EQ(layout.positions.at("w"), (Pos{0, 0}));
  EXPECT_EQ(layout.positions.at("x"), (Pos{1920, 0}));
  EXPECT_EQ(layout.positions.at("gone"), (Pos{5000, 5000}));
}

TEST(PlaceNewDevices, NeverStoresNonFinitePositions) {
  Layout layout;
  layout.positions["a"] = {kNaN, 0};  // as a damaged peer layout might hold
  const DeviceBox devices[] = {box("a", 1920, 1080), box("b", 1920, kNaN), box("c", 0.5, 1080), box("d", 1920, 1080),
                               box("d", 1000, 1000)};
  // b's NaN height and c's width of 0.5 keep them out, and d, listed twice, is placed once; a's
  // NaN x stays as stored, so only a and d remain.
  EXPECT_TRUE(place_new_devices(layout, devices));
  EXPECT_FALSE(layout.positions.contains("b"));
  EXPECT_FALSE(layout.positions.contains("c"));
  // "a" is left out of the union, so "d" starts the arrangement, once.
  EXPECT_EQ(layout.positions.at("d"), (Pos{0, 0}));
  EXPECT_EQ(layout.positions.size(), 2u);

  Layout only_bad;
  const DeviceBox bad[] = {box("b", std::numeric_limits<double>::infinity(), 1080)};
  // With nothing valid to place, the result is false and the layout stays empty.
  EXPECT_FALSE(place_new_devices(only_bad, bad));
  EXPECT_TRUE(only_bad.positions.empty());
}

}  // namespace
}  // namespace quolla
