#include "support/file_transfer.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "quolla-core/files/receive_feed.hpp"
#include "quolla-core/files/receive_worker.hpp"
#include "quolla-core/files/send_worker.hpp"

namespace quolla::bench {

namespace fs = std::filesystem;
using namespace quolla::files;

Scratch::Scratch(std::uint64_t file_size) {
  const fs::path shm = "/dev/shm";
  root = (fs::is_directory(shm) ? shm : fs::temp_directory_path()) / ("quolla-bench-" + std::to_string(::getpid()));
  fs::create_directories(dst());
  std::ofstream out(file(), std::ios::binary);
  std::vector<char> block(1 << 20, 0x5a);
  for (std::uint64_t i = 0; i < file_size; i += block.size())
    out.write(block.data(), std::streamsize(std::min<std::uint64_t>(block.size(), file_size - i)));
}

Scratch::~Scratch() { fs::remove_all(root); }

namespace {

// What the engine does with a session's file messages: each Chunk to the receive worker's feed,
// holding its share of the session's backlog until it is written, and a Pong to every heartbeat's
// Ping. (The engine's tick also hands over data held for long; here the stream never pauses
// before its end. The engine answers the confirming Ping behind FilesDone once the file is saved;
// this stops at FilesDone.)
asio::awaitable<void> route(const net::SessionHandle& session, net::Receiver<net::SessionEvent>& from,
                            ReceiveFeed feed) {
  const auto clock = net::steady_clock();
  while (auto event = co_await from.receive()) {
    auto* m = std::get_if<net::session_event::Message>(&*event);
    if (!m) co_return;
    if (auto* ping = std::get_if<protocol::Ping>(&m->message)) {
      net::session_send(session, protocol::Pong{ping->time_ms});
    } else if (auto* chunk = std::get_if<protocol::Chunk>(&m->message)) {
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

}  // namespace

bool transfer(SessionPair& pair, asio::thread_pool& blocking, const FileManifest& manifest, const fs::path& dst,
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
  asio::co_spawn(pair.io_b, route(*pair.b, pair.b_events.second, ReceiveFeed(std::move(items_tx))), asio::detached);
  asio::co_spawn(blocking,
                 send_worker(SendJob{manifest.files, manifest.sources, pair.a->bulk,
                                     std::make_shared<std::atomic<bool>>(false), std::move(sent_tx), id}),
                 asio::detached);
  // Waited for without polling: a busy benchmark thread would take a core from the transfer.
  std::promise<bool> done;
  asio::co_spawn(pair.io_b, arrived(std::move(received_rx)), [&](std::exception_ptr, bool ok) { done.set_value(ok); });
  return done.get_future().get();
}

}  // namespace quolla::bench
