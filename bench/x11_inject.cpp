// How long an injected key takes from the XTest call to its arrival at another program's window,
// on an Xvfb of the benchmark's own.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/x11/x11_test_window.hpp"
#include "quolla-core/platform/x11/x11_platform.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace quolla;

void BM_InjectedKeyReachesAWindow(benchmark::State& state) {
  test::Xvfb x;
  if (x.display().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  test::DesktopWindow window(x.display());
  auto p = x11::make_x11_platform(x.display());
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    p->inject_input(platform::inject::Key{true, 0x70004});
    if (!window.wait_for_key(test::kKeycodeA, true)) {
      state.SkipWithError("the key did not arrive");
      return;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    p->inject_input(platform::inject::Key{false, 0x70004});
    (void)window.wait_for_key(test::kKeycodeA, false);
    state.ResumeTiming();
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_InjectedKeyReachesAWindow)->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
