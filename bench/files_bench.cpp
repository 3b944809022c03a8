// The send and receive workers over a live session on loopback, beside the transport cipher's
// speed on one core in the same run (bench::transfer: files in a memory-backed folder).
#include <chrono>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/thread_pool.hpp>

#include "quolla-core/files/manifest.hpp"
#include "support/file_transfer.hpp"
#include "support/session_pair.hpp"

namespace {

using namespace quolla;
using namespace quolla::files;
namespace fs = std::filesystem;

constexpr std::uint64_t kFileSize = 256 << 20;

// Transfers take turns with the cipher alone on the same io threads. A core of a shared machine
// changes speed from one second to the next, so each transfer is set against the cipher blocks
// on either side of it, and the ratio reported is the median of those.
void BM_SendAndReceiveWorkers(benchmark::State& state) {
  bench::Scratch scratch(kFileSize);
  bench::SessionPair pair(1, true);  // each side on an io thread of its own, as on two computers
  asio::thread_pool blocking(2);
  std::vector<fs::path> paths{scratch.file()};
  const auto manifest = build_manifest(paths).value();
  std::vector<double> speeds, ciphers{bench::cipher_speed_on(pair)};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!bench::transfer(pair, blocking, manifest, scratch.dst(), speeds.size() + 1)) {
      state.SkipWithError("the transfer failed");
      return;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    speeds.push_back(double(kFileSize) / took.count());
    ciphers.push_back(bench::cipher_speed_on(pair));
  }
  std::vector<double> ratios;
  for (std::size_t i = 0; i < speeds.size(); ++i) ratios.push_back(2 * speeds[i] / (ciphers[i] + ciphers[i + 1]));
  state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
  state.counters["cipher_MBps"] = bench::median(ciphers) / 1e6;
  state.counters["ratio"] = bench::median(ratios);
}
BENCHMARK(BM_SendAndReceiveWorkers)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

BENCHMARK(bench::chacha_poly_frames)->Name("BM_ChaChaPolyFrames");

}  // namespace
