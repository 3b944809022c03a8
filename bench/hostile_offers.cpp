// A paired computer attacking with file offers, measured from outside the engine: the engine runs
// in a child process of its own, whose peak resident memory this process reads from /proc while
// the attack runs, and which asks its own engine for its state every 50 ms and reports the
// slowest answer. Each case sends its offers as fast as the session takes them; the offers are
// those a hostile peer would write (names thousands of levels deep, or megabytes of names), or
// the largest a sender makes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "engine/raw_peer.hpp"
#include "quolla-core/log.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"

namespace {

using namespace quolla;
using namespace std::chrono_literals;
using protocol::OfferFile;

protocol::Offer offer(std::uint64_t id, std::vector<OfferFile> files) {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  return {id, protocol::TransferKind::files, std::move(files), total};
}

// One name `levels` folders deep.
protocol::Offer deep_offer(std::uint64_t id, int levels) {
  std::string deep;
  for (int i = 0; i < levels; ++i) deep += "a/";
  return offer(id, {{deep + "x", 1, 0, false}});
}

// `entries` files whose names take `bytes` in all, each in a folder of its own.
protocol::Offer wide_offer(std::uint64_t id, std::size_t entries, std::size_t bytes) {
  std::vector<OfferFile> files(entries, OfferFile{"", 1, 0, false});
  const std::size_t each = bytes / entries;
  for (std::size_t i = 0; i < entries; ++i) {
    files[i].path = std::to_string(i) + "/";
    files[i].path.resize(each, 'n');
  }
  return offer(id, std::move(files));
}

std::uint64_t status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1));
  return 0;
}

// The engine's side, in the child: serves until its stdin pipe closes, then writes the slowest
// state answer in microseconds to its result pipe.
[[noreturn]] void run_engine(const crypto::PublicKey& attacker, int port_out, int stop_in) {
  log::set_filter("off");
  test::EngineFixture engine;
  engine.allow_discovery = false;
  engine.settings.files.auto_accept = false;
  engine.settings.general.notifications = false;
  engine.trust(attacker, "Mallory", std::nullopt);
  if (!engine.start()) _exit(1);
  const std::uint16_t port = engine.handle().port();
  (void)!write(port_out, &port, sizeof port);
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    char c;
    while (read(stop_in, &c, 1) > 0) {
    }
    stop = true;
  });
  std::int64_t slowest = 0;
  while (!stop) {
    const auto asked = std::chrono::steady_clock::now();
    (void)engine.run(engine.handle().request_state());
    slowest = std::max<std::int64_t>(
        slowest,
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - asked).count());
    std::this_thread::sleep_for(50ms);
  }
  (void)!write(port_out, &slowest, sizeof slowest);
  waiter.join();
  _exit(0);
}

// Runs one attack against a fresh engine process: `count` offers made by make(id).
void attack(benchmark::State& state, std::function<protocol::Offer(std::uint64_t)> make, int count) {
  for (auto _ : state) {
    auto identity = generate_keypair();
    int to_parent[2], to_child[2];
    if (!identity || pipe(to_parent) != 0 || pipe(to_child) != 0) return state.SkipWithError("setup failed");
    const pid_t child = fork();
    if (child == 0) {
      close(to_parent[0]);
      close(to_child[1]);
      run_engine(identity->public_key, to_parent[1], to_child[0]);
    }
    close(to_parent[1]);
    close(to_child[0]);
    std::uint16_t port = 0;
    if (read(to_parent[0], &port, sizeof port) != sizeof port) return state.SkipWithError("engine did not start");
    const auto before = status_kib(child, "VmRSS");
    {
      test::RawPeer peer(std::make_shared<const StoredIdentity>(*identity));
      if (!peer.connect(port)) return state.SkipWithError("could not connect");
      peer.send(test::hello_from(peer, "Mallory"));
      for (int i = 0; i < count; ++i) {
        peer.send_bulk(make(100 + i));
        // Waits for the engine's answer to this offer (or for a while), so that the attacker's own
        // copies do not pile up in this process.
        (void)peer.next(
            [&](const protocol::WireMsg& m) {
              auto* c = std::get_if<protocol::Cancel>(&m);
              return c && c->id == static_cast<std::uint64_t>(100 + i);
            },
            2s);
      }
      std::this_thread::sleep_for(500ms);
    }
    const auto peak = status_kib(child, "VmHWM");
    const auto after = status_kib(child, "VmRSS");
    close(to_child[1]);
    std::int64_t slowest = -1;
    (void)!read(to_parent[0], &slowest, sizeof slowest);
    waitpid(child, nullptr, 0);
    close(to_parent[0]);
    state.counters["rss_before_mb"] = static_cast<double>(before) / 1024;
    state.counters["peak_rss_mb"] = static_cast<double>(peak) / 1024;
    state.counters["rss_after_mb"] = static_cast<double>(after) / 1024;
    state.counters["slowest_state_ms"] = static_cast<double>(slowest) / 1000;
  }
}

void DeepName(benchmark::State& state) {
  attack(
      state, [](std::uint64_t id) { return deep_offer(id, 8000); }, 20);
}
BENCHMARK(DeepName)->Iterations(1)->Unit(benchmark::kMillisecond);

// 27 MB of names in 200,000 entries, sixteen times.
void ManyNameBytes(benchmark::State& state) {
  attack(
      state, [](std::uint64_t id) { return wide_offer(id, 200'000, 27'000'000); }, 16);
}
BENCHMARK(ManyNameBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

// 87 MB of names in 200,000 entries, six times.
void HugeNames(benchmark::State& state) {
  attack(
      state, [](std::uint64_t id) { return wide_offer(id, 200'000, 87'000'000); }, 6);
}
BENCHMARK(HugeNames)->Iterations(1)->Unit(benchmark::kMillisecond);

// The largest offer a sender makes, 16 times: some wait, the rest are refused.
void LargestOffers(benchmark::State& state) {
  attack(
      state, [](std::uint64_t id) { return wide_offer(id, 200'000, (16 << 20) - 1000); }, 16);
}
BENCHMARK(LargestOffers)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
