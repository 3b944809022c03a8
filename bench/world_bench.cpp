// The geometry asked on every pointer motion, over a desk of four computers.
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "quolla-core/world.hpp"

using namespace quolla;

namespace {

Screen screen(double x, double y, double width, double height) {
  Screen s;
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  return s;
}

const std::string kLocal = "5d41a0c3e9b27f18";
const std::string kPeer = "a7e0c2f9b1d44e60";

// This computer with two screens, the controlled peer to its right, two more beyond and below.
struct Desk {
  std::vector<Screen> local{screen(0, 0, 1920, 1080), screen(-1280, 100, 1280, 1024)};
  std::vector<Screen> peer{screen(0, 0, 2560, 1440)};
  std::vector<Screen> third{screen(0, 0, 1920, 1200), screen(1920, 0, 1920, 1200)};
  std::vector<Screen> fourth{screen(0, 0, 3840, 2160)};
  World world;
  std::vector<Rect> peer_rects;

  Desk() {
    const std::map<std::string, Pos> positions{{kLocal, {0, 0}},
                                               {kPeer, {1920, -180}},
                                               {"c3d2e1f0a9b8c7d6", {4480, 0}},
                                               {"f00dfeedcafe0001", {0, 1260}}};
    const DeviceScreens devices[] = {{kLocal, local},
                                     {kPeer, peer},
                                     {"c3d2e1f0a9b8c7d6", third},
                                     {"f00dfeedcafe0001", fourth}};
    world = world_offsets(positions, devices);
    for (const WorldScreen& ws : world.screens) {
      if (ws.device_id == kPeer) peer_rects.push_back(ws.own_rect());
    }
  }
};

// One motion while controlling the peer: where it ends and, past an edge, where it lands.
void motion(const Desk& desk, double x, double y, double dx, double dy) {
  const MoveResult moved = move_pointer(desk.peer_rects, x, y, dx, dy);
  const auto* edge = std::get_if<MoveResult::Edge>(&moved.value);
  if (edge == nullptr) {
    benchmark::DoNotOptimize(moved);
    return;
  }
  const WorldScreen* from = screen_at(desk.world, kPeer, edge->x, edge->y);
  for (EdgeDirection d : edge->directions) {
    auto landing = cross_edge(desk.world, *from, d, edge->x, edge->y, false);
    benchmark::DoNotOptimize(landing);
    if (landing) break;
  }
}

void BM_MotionInside(benchmark::State& state) {
  const Desk desk;
  for (auto _ : state) motion(desk, 1200, 700, 3, -2);
}
BENCHMARK(BM_MotionInside);

void BM_MotionCrossingEdge(benchmark::State& state) {
  const Desk desk;
  for (auto _ : state) motion(desk, 2555, 700, 10, 0);
}
BENCHMARK(BM_MotionCrossingEdge);

// The local edge test: the screen under the pointer, then each direction in turn.
void BM_LocalEdgeTest(benchmark::State& state) {
  const Desk desk;
  for (auto _ : state) {
    const WorldScreen* here = screen_at(desk.world, kLocal, 1919, 270);
    for (EdgeDirection d : {EdgeDirection::left, EdgeDirection::right, EdgeDirection::up, EdgeDirection::down}) {
      auto landing = cross_edge(desk.world, *here, d, 1919, 270, true);
      benchmark::DoNotOptimize(landing);
    }
  }
}
BENCHMARK(BM_LocalEdgeTest);

}  // namespace
