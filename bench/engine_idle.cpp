// Two pre-paired engines in one process on loopback, on the system clock: how long from their
// start until each shows the other connected, and then what they cost while nothing happens
// (processor time of the whole process and its context switches, over 10 s).
#include <sys/resource.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <benchmark/benchmark.h>

#include "support/engine_row.hpp"

namespace {

using namespace quolla;
using Clock = std::chrono::steady_clock;

struct Usage {
  double cpu_s;
  long switches;
};

Usage usage() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  auto secs = [](timeval t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return {secs(r.ru_utime) + secs(r.ru_stime), r.ru_nvcsw + r.ru_nivcsw};
}

void BM_StartAndIdle(benchmark::State& state) {
  for (auto _ : state) {
    test::EngineRow row(2);
    const auto t0 = Clock::now();
    if (auto started = row.start(); !started) {
      state.SkipWithError(started.error().message.c_str());
      return;
    }
    state.counters["connected_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the start's own work settles
    constexpr double kIdleSecs = 10;
    const auto before = usage();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSecs));
    const auto after = usage();
    state.counters["idle_cpu_pct"] = 100 * (after.cpu_s - before.cpu_s) / kIdleSecs;
    state.counters["idle_switches_per_s"] = double(after.switches - before.switches) / kIdleSecs;
  }
}
BENCHMARK(BM_StartAndIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
