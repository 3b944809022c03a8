// The engine's per-publication cost (building and writing the page's state) and how fast its
// inbox takes items from several producer threads.
#include <benchmark/benchmark.h>

#include <thread>

#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/platform/sim/sim_platform.hpp"

using namespace quolla;
using namespace quolla::engine;

namespace {

// An engine record with its queues' receiving ends kept open, as a running engine has them.
struct BenchEngine {
  std::pair<net::UnboundedSender<UiEvent>, net::Receiver<UiEvent>> ui = net::make_unbounded<UiEvent>();
  std::pair<net::UnboundedSender<EngineEvent>, net::Receiver<EngineEvent>> events = net::make_unbounded<EngineEvent>();
  std::pair<net::UnboundedSender<net::SessionEvent>, net::Receiver<net::SessionEvent>> sessions =
      net::make_unbounded<net::SessionEvent>();
  std::pair<net::UnboundedSender<files::WorkerEvent>, net::Receiver<files::WorkerEvent>> transfers =
      net::make_unbounded<files::WorkerEvent>();
  // The engine is built from the four senders, so it must stay declared after the queue pairs:
  // members are initialised in declaration order, and those pairs have to exist first.
  Engine engine{Outboxes{ui.first, events.first, sessions.first, transfers.first},
                net::AdvertisementSender(net::Advertisement{})};
};

// Builds an engine with a fresh identity, the simulated platform, one local 2560x1440 screen, and
// `peers` trusted peers, each with two 1920x1080 screens and a layout position.
std::unique_ptr<BenchEngine> engine_with_peers(int peers) {
  auto bench = std::make_unique<BenchEngine>();
  Engine* e = &bench->engine;
  auto id = generate_keypair();
  e->identity = std::make_shared<SharedIdentity>(std::make_shared<const StoredIdentity>(std::move(*id)));
  e->own_id = identity_device_id(*e->identity->get());
  e->platform = std::make_shared<sim::SimPlatform>();
  e->clock = net::steady_clock();
  e->local_screens = {Screen{"1", "Main", 0, 0, 2560, 1440, 1.5, true}};
  for (int i = 0; i < peers; ++i) {
    // Every byte of peer i's 32-byte key is i+1, so peer 0's key is all 1s and keys stay distinct
    // for up to 256 peers.
    std::vector<std::uint8_t> key(32, static_cast<std::uint8_t>(i + 1));
    auto p = new_trusted_peer(key, "Peer " + std::to_string(i), Os::windows);
    p.screens = {Screen{"1", "Main", 0, 0, 1920, 1080, 1.0, true}, Screen{"2", "Side", 1920, 0, 1920, 1080, 1.0, false}};
    // Peers sit side by side along x: for example, peer 2 starts at 3840.
    e->layout.positions[p.id] = Pos{1920.0 * i, 0};
    e->trust.peers[p.id] = std::move(p);
  }
  return bench;
}

void BM_BuildState(benchmark::State& state) {
  auto b = engine_with_peers(8);
  // DoNotOptimize keeps the built state from being discarded as unused, so each iteration really
  // builds it.
  for (auto _ : state) benchmark::DoNotOptimize(build_state(b->engine));
}
BENCHMARK(BM_BuildState);

void BM_WriteAppState(benchmark::State& state) {
  auto b = engine_with_peers(8);
  // The state is built once, outside the timed loop, and padded with 50 transfers, so only the
  // writing of a populated state is measured.
  AppState s = build_state(b->engine);
  for (int i = 0; i < 50; ++i) {
    TransferView t;
    t.id = std::to_string(1000 + i);
    t.peer_id = s.peers[0].id;
    t.peer_name = "Peer 0";
    t.files = {{"photos/IMG_0001.jpg", 3'000'000}, {"photos/IMG_0002.jpg", 2'500'000}};
    t.file_count = 2;
    t.total_bytes = 5'500'000;
    t.done_bytes = 1'000'000;
    t.bytes_per_sec = 12'345'678.9;
    s.transfers.push_back(std::move(t));
  }
  for (auto _ : state) benchmark::DoNotOptimize(write_app_state(s));
}
BENCHMARK(BM_WriteAppState);

// Producers push hook-sized items while one consumer drains; items per second across all.
void BM_InboxThroughput(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  constexpr int kPerProducer = 100'000;
  for (auto _ : state) {
    auto [tx, rx] = net::make_unbounded<platform::HookEvent>();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
      threads.emplace_back([&tx = tx] {
        for (int i = 0; i < kPerProducer; ++i) tx.push(platform::hook::Motion{1.0 * i, 2.0, 1.0, 0.0});
      });
    std::int64_t taken = 0;
    // The consumer spins on try_receive instead of blocking, until it has counted every item: with
    // 4 producers, that is 400,000 items.
    while (taken < std::int64_t(producers) * kPerProducer)
      if (rx.try_receive()) ++taken;
    for (auto& t : threads) t.join();
  }
  // Over all iterations, this gives the items-per-second rate across every producer.
  state.SetItemsProcessed(state.iterations() * producers * kPerProducer);
}
BENCHMARK(BM_InboxThroughput)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
