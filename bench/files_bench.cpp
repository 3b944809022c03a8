// The send and receive workers over a live session on loopback, beside the transport cipher's
// speed on one core in the same run. Files are read from and written to a memory-backed folder
// where the system has one (/dev/shm), so that the figure is the transfer's and not the disk's.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "quolla-core/files/manifest.hpp"
#include "quolla-core/files/receive_feed.hpp"
#include "quolla-core/files/receive_worker.hpp"
#include "quolla-core/files/send_worker.hpp"
#include "support/session_pair.hpp"

namespace {

using namespace quolla;
using namespace quolla::files;
namespace fs = std::filesystem;

constexpr std::uint64_t kFileSize = 256 << 20;

// A scratch folder with one file of kFileSize bytes, removed at the end.
struct Scratch {
  Scratch() {
    const fs::path shm = "/dev/shm";
    root = (fs::is_directory(shm) ? shm : fs::temp_directory_path()) / ("quolla-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "dst");
    std::ofstream out(root / "data.bin", std::ios::binary);
    std::vector<char> block(1 << 20, 0x5a);
    for (std::uint64_t i = 0; i < kFileSize; i += block.size()) out.write(block.data(), std::streamsize(block.size()));
  }
  ~Scratch() { fs::remove_all(root); }
  fs::path root;
};

// What the engine does with a session's file messages: each Chunk to the receive worker's feed,
// holding its share of the session's backlog until it is written. (The engine's tick also hands
// over data held for long; here the stream never pauses before its end.)
asio::awaitable<void> route(net::Receiver<net::SessionEvent>& from, ReceiveFeed feed) {
  const auto clock = net::steady_clock();
  while (auto event = co_await from.receive()) {
    auto* m = std::get_if<net::session_event::Message>(&*event);
    if (!m) co_return;
    if (auto* chunk = std::get_if<protocol::Chunk>(&m->message)) {
      feed.data(receive_item::Data{chunk->file, std::move(chunk->data),
                                   std::make_shared<const net::BacklogShare>(std::move(m->share))},
                clock->now());
    } else if (std::holds_alternative<protocol::FilesDone>(m->message)) {
      feed.end();
      co_return;
    }
  }
}

// Whether the receive worker's last event says the transfer arrived.
asio::awaitable<bool> arrived(net::Receiver<WorkerEvent> events) {
  while (auto e = co_await events.receive())
    if (!std::holds_alternative<worker_event::Progress>(*e)) co_return std::holds_alternative<worker_event::Done>(*e);
  co_return false;
}

// One file from the send worker through the session to the receive worker; whether it arrived.
bool transfer(bench::SessionPair& pair, asio::thread_pool& blocking, const FileManifest& manifest, const fs::path& dst,
              std::uint64_t id) {
  fs::remove(dst / "data.bin");
  ReceivePlan plan{manifest.files,
                   {dst / "data.bin"},
                   id,
                   true,
                   dst,
                   std::make_shared<const sys::DirFd>(sys::open_folder(dst).value())};
  auto [items_tx, items_rx] = net::make_unbounded<ReceiveItem>();
  auto [received_tx, received_rx] = net::make_unbounded<WorkerEvent>();
  auto [sent_tx, sent_rx] = net::make_unbounded<WorkerEvent>();
  asio::co_spawn(blocking, receive_worker(ReceiveJob{std::move(plan), std::move(items_rx), std::move(received_tx)}),
                 asio::detached);
  asio::co_spawn(pair.io_b, route(pair.b_events.second, ReceiveFeed(std::move(items_tx))), asio::detached);
  asio::co_spawn(blocking,
                 send_worker(SendJob{manifest.files, manifest.sources, pair.a->bulk,
                                     std::make_shared<std::atomic<bool>>(false), std::move(sent_tx), id}),
                 asio::detached);
  // Waited for without polling: a busy benchmark thread would take a core from the transfer.
  std::promise<bool> done;
  asio::co_spawn(pair.io_b, arrived(std::move(received_rx)), [&](std::exception_ptr, bool ok) { done.set_value(ok); });
  return done.get_future().get();
}

// Transfers take turns with the cipher alone on the same io threads. A core of a shared machine
// changes speed from one second to the next, so each transfer is set against the cipher blocks
// on either side of it, and the ratio reported is the median of those.
void BM_SendAndReceiveWorkers(benchmark::State& state) {
  Scratch scratch;
  bench::SessionPair pair(1, true);  // each side on an io thread of its own, as on two computers
  asio::thread_pool blocking(2);
  std::vector<fs::path> paths{scratch.root / "data.bin"};
  const auto manifest = build_manifest(paths).value();
  std::vector<double> speeds, ciphers{bench::cipher_speed_on(pair)};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!transfer(pair, blocking, manifest, scratch.root / "dst", speeds.size() + 1)) {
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
