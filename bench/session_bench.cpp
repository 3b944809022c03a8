// A session pair on loopback: small-message round trips, input-message rates, bulk throughput,
// and the raw cipher speed beside it. The benchmark thread plays both engines.
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/files/worker_types.hpp"
#include "support/session_pair.hpp"

namespace {

using namespace quolla;
using namespace quolla::net;
using asio::ip::tcp;
using protocol::WireMsg;
using Clock = std::chrono::steady_clock;

// Ping from one side, Pong from the other, one at a time.
void BM_RoundTrip(benchmark::State& state) {
  bench::SessionPair pair;
  std::vector<double> micros;
  std::uint64_t i = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    session_send(*pair.a, protocol::Ping{++i});
    auto ping = bench::take_message(pair.b_events.second);
    session_send(*pair.b, protocol::Pong{std::get<protocol::Ping>(ping).time_ms});
    benchmark::DoNotOptimize(bench::take_message(pair.a_events.second));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_RoundTrip)->Iterations(20000)->UseRealTime();

// A burst of input messages followed by a marker; the rate counts messages queued. PointerTo
// runs collapse in the writer, PointerBy never does.
template <class Input> void BM_InputBurst(benchmark::State& state) {
  bench::SessionPair pair;
  constexpr int kBurst = 10000;
  std::int64_t delivered = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) session_send(*pair.a, Input{double(i), double(i)});
    session_send(*pair.a, protocol::Leave{});
    while (!std::holds_alternative<protocol::Leave>(bench::take_message(pair.b_events.second))) ++delivered;
  }
  state.counters["msgs_per_s"] = benchmark::Counter(double(kBurst) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  state.counters["delivered_per_burst"] = double(delivered) / double(state.iterations());
}
BENCHMARK_TEMPLATE(BM_InputBurst, protocol::PointerTo)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_InputBurst, protocol::PointerBy)->UseRealTime()->Unit(benchmark::kMillisecond);

asio::awaitable<void> send_chunks(BoundedSender<WireMsg> bulk, int count, std::size_t size) {
  for (int i = 0; i < count; ++i) {
    WireMsg chunk = protocol::Chunk{1, 0, protocol::Bytes(size, 0x5a)};
    (void)co_await bulk.send(std::move(chunk));
  }
}

// Takes the messages as the engine would, on the receiving side's io thread.
asio::awaitable<void> receive_chunks(Receiver<SessionEvent>& events, int count) {
  for (int i = 0; i < count; ++i) {
    auto event = co_await events.receive();
    if (!event || !std::holds_alternative<session_event::Message>(*event)) throw std::runtime_error("session closed");
  }
}

// File data through the waiting bulk send: Chunks of the send worker's size, which fit one frame,
// and of 64 KiB, which take two. Each side on an io thread of its own, as on two computers. The
// runs take turns with the cipher alone on the same io threads, and each is set against the
// cipher blocks on either side of it (a core of a shared machine changes speed from one second to
// the next); `ratio` is the median of those.
void BM_BulkChunks(benchmark::State& state) {
  bench::SessionPair pair(1, true);
  const auto size = static_cast<std::size_t>(state.range(0));
  const int chunks = static_cast<int>((16u << 20) / size);  // 16 MiB per iteration
  std::vector<double> speeds, ciphers{bench::cipher_speed_on(pair)};
  for (auto _ : state) {
    const auto start = Clock::now();
    std::promise<void> received;
    asio::co_spawn(pair.io, send_chunks(pair.a->bulk, chunks, size), asio::detached);
    asio::co_spawn(pair.io_b, receive_chunks(pair.b_events.second, chunks),
                   [&](std::exception_ptr) { received.set_value(); });
    received.get_future().wait();
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    speeds.push_back(double(chunks) * double(size) / took.count());
    ciphers.push_back(bench::cipher_speed_on(pair));
  }
  std::vector<double> ratios;
  for (std::size_t i = 0; i < speeds.size(); ++i) ratios.push_back(2 * speeds[i] / (ciphers[i] + ciphers[i + 1]));
  state.SetBytesProcessed(state.iterations() * chunks * std::int64_t(size));
  state.counters["cipher_MBps"] = bench::median(ciphers) / 1e6;
  state.counters["ratio"] = bench::median(ratios);
}
BENCHMARK(BM_BulkChunks)
    ->Arg(files::kChunkSize)
    ->Arg(64 * 1024)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The transport cipher alone, on frames of the largest plaintext.
BENCHMARK(bench::chacha_poly_frames)->Name("BM_ChaChaPolyFrames");

}  // namespace
