// The send and receive workers over a live session on loopback, beside the transport cipher's
// speed on one core in the same run. Files are read from and written to a memory-backed folder
// where the system has one (/dev/shm), so that the figure is the transfer's and not the disk's.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include "quolla-core/files/manifest.hpp"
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

// What the engine does with a session's file messages: each Chunk to the receive worker, holding
// its share of the session's backlog until it is written.
asio::awaitable<void> route(net::Receiver<net::SessionEvent>& from, net::UnboundedSender<ReceiveItem> to) {
  while (auto event = co_await from.receive()) {
    auto* m = std::get_if<net::session_event::Message>(&*event);
    if (!m) co_return;
    if (auto* chunk = std::get_if<protocol::Chunk>(&m->message)) {
      to.push(receive_item::Data{chunk->file, std::move(chunk->data),
                                 std::make_shared<const net::BacklogShare>(std::move(m->share))});
    } else if (std::holds_alternative<protocol::FilesDone>(m->message)) {
      to.push(receive_item::End{});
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

void BM_SendAndReceiveWorkers(benchmark::State& state) {
  Scratch scratch;
  bench::SessionPair pair(1, true);  // each side on an io thread of its own, as on two computers
  asio::thread_pool blocking(2);
  std::vector<fs::path> paths{scratch.root / "data.bin"};
  const auto manifest = build_manifest(paths).value();
  std::uint64_t id = 0;
  for (auto _ : state) {
    fs::remove(scratch.root / "dst" / "data.bin");
    ReceivePlan plan{manifest.files, {scratch.root / "dst" / "data.bin"}, ++id, true, scratch.root / "dst"};
    auto [items_tx, items_rx] = net::make_unbounded<ReceiveItem>();
    auto [received_tx, received_rx] = net::make_unbounded<WorkerEvent>();
    auto [sent_tx, sent_rx] = net::make_unbounded<WorkerEvent>();
    asio::co_spawn(blocking, receive_worker(ReceiveJob{std::move(plan), std::move(items_rx), std::move(received_tx)}),
                   asio::detached);
    asio::co_spawn(pair.io_b, route(pair.b_events.second, std::move(items_tx)), asio::detached);
    asio::co_spawn(blocking,
                   send_worker(SendJob{manifest.files, manifest.sources, pair.a->bulk,
                                       std::make_shared<std::atomic<bool>>(false), std::move(sent_tx), id}),
                   asio::detached);
    // Waited for without polling: a busy benchmark thread would take a core from the transfer.
    std::promise<bool> done;
    asio::co_spawn(pair.io_b, arrived(std::move(received_rx)), [&](std::exception_ptr, bool ok) { done.set_value(ok); });
    if (!done.get_future().get()) state.SkipWithError("the transfer failed");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * kFileSize));
}
BENCHMARK(BM_SendAndReceiveWorkers)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3);

BENCHMARK(bench::chacha_poly_frames)->Name("BM_ChaChaPolyFrames");

}  // namespace
