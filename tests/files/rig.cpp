/*
 * Helpers for the file-transfer tests: a Rig runs send_worker and receive_worker on its own pool
 * and links them through pump, which moves the send worker's bounded bulk queue into the receive
 * worker's item feed, while collect polls each worker's event queue until its first event that is
 * not Progress. The free functions compare files byte for byte, list leftover partial files, write
 * files with a patterned content and set or read modification times in whole seconds.
 */
#include "files/rig.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "quolla-core/sys/path_text.hpp"

namespace quolla::files::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Folders::Folders() {
  fs::create_directories(src);
  fs::create_directories(dst);
  fs::create_directories(outside);
}

// Relies on last(), so all must hold at least one event; collect always adds one, a Failed one
// when it times out.
std::string Events::ending() const {
  if (auto* f = std::get_if<worker_event::Failed>(&last())) return f->message;
  if (std::holds_alternative<worker_event::Cancelled>(last())) return "cancelled";
  return "";
}

// Polls with try_receive and a 1 ms sleep rather than awaiting, because the test thread runs no
// coroutine; a Progress event keeps it waiting, and any other kind ends it.
Events collect(net::Receiver<WorkerEvent>& events) {
  Events out;
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < end) {
    auto e = events.try_receive();
    if (!e) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    out.all.push_back(std::move(*e));
    if (!std::holds_alternative<worker_event::Progress>(out.last())) return out;
  }
  ADD_FAILURE() << "a worker did not end";
  out.all.push_back(worker_event::Failed{0, "did not end"});
  return out;
}

// The pool's threads are joined before any member is destroyed, so no detached worker or pump
// outlives the queues and folders it uses.
Rig::~Rig() { pool.join(); }

ReceivePlan Rig::plan(std::vector<protocol::OfferFile> files, const fs::path& folder, ConflictPolicy policy,
                      std::uint64_t id) {
  ReceivePlan p;
  // target_paths reads files before they are moved into the plan; value() throws if any name is
  // unsafe, so a test passes only safe offers here.
  p.targets = target_paths(files, folder, policy).value();
  p.files = std::move(files);
  p.id = id;
  p.preserve_timestamps = true;
  p.folder = folder;
  // The folder is opened once and shared, so every target is reached through this one handle.
  p.root = std::make_shared<const sys::DirFd>(sys::open_folder(folder).value());
  p.conflict = policy;
  return p;
}

namespace {

// Ends when the bulk queue yields nothing; messages that are neither Chunk nor FilesDone are
// passed over.
asio::awaitable<void> pump(net::Receiver<protocol::WireMsg> bulk, net::UnboundedSender<ReceiveItem> items,
                           std::function<bool(const protocol::WireMsg&)> forward) {
  while (auto msg = co_await bulk.receive()) {
    // forward sees each message before it is turned into an item, so a refusal stops it and
    // everything after it from reaching the receive worker.
    if (forward && !forward(*msg)) {
      items.push(receive_item::Cancel{});
      co_return;  // the bulk queue closes with this frame, as when a session ends
    }
    if (auto* chunk = std::get_if<protocol::Chunk>(&*msg))
      items.push(receive_item::Data{chunk->file, std::move(chunk->data)});
    else if (std::holds_alternative<protocol::FilesDone>(*msg)) items.push(receive_item::End{});
  }
}

}  // namespace

net::UnboundedSender<ReceiveItem> Rig::start_receive(ReceivePlan plan, net::UnboundedSender<WorkerEvent> events) {
  auto [tx, rx] = net::make_unbounded<ReceiveItem>();
  asio::co_spawn(pool, receive_worker(ReceiveJob{std::move(plan), std::move(rx), std::move(events)}), asio::detached);
  return std::move(tx);
}

Outcome Rig::transfer(const FileManifest& manifest, ReceivePlan plan,
                      std::function<bool(const protocol::WireMsg&)> forward) {
  // The bound of 32 lets the send worker run at most 32 messages ahead of the pump.
  auto [bulk_tx, bulk_rx] = net::make_bounded<protocol::WireMsg>(32);
  auto [sent_tx, sent_rx] = net::make_unbounded<WorkerEvent>();
  auto [received_tx, received_rx] = net::make_unbounded<WorkerEvent>();
  const auto id = plan.id;
  auto items = start_receive(std::move(plan), std::move(received_tx));
  asio::co_spawn(pool, pump(std::move(bulk_rx), std::move(items), std::move(forward)), asio::detached);
  SendJob job{manifest.files,     manifest.sources,
              std::move(bulk_tx), std::make_shared<std::atomic<bool>>(false),
              std::move(sent_tx), id};
  asio::co_spawn(pool, send_worker(std::move(job)), asio::detached);
  Outcome out;
  // Sent events are collected first; each collect waits up to its own 2 minutes, so a stuck pair
  // can take 4.
  out.sent = collect(sent_rx);
  out.received = collect(received_rx);
  return out;
}

Events Rig::receive(ReceivePlan plan, std::vector<ReceiveItem> items) {
  auto [tx, rx] = net::make_unbounded<WorkerEvent>();
  {
    auto feed = start_receive(std::move(plan), std::move(tx));
    for (auto& item : items) feed.push(std::move(item));
  }
  return collect(rx);
}

bool same_content(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), std::streamsize(ba.size()));
    fb.read(bb.data(), std::streamsize(bb.size()));
    // When a file ends inside a buffer, both counts come out short and equal; the next round reads
    // 0 from both and returns true.
    if (fa.gcount() != fb.gcount()) return false;
    if (std::memcmp(ba.data(), bb.data(), std::size_t(fa.gcount())) != 0) return false;
    if (fa.gcount() == 0) return true;
  }
}

std::vector<fs::path> partial_files(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (sys::path_utf8(e.path().filename()).ends_with(".quollapart")) out.push_back(e.path());
  return out;
}

void write_pattern(const fs::path& p, std::uint64_t size, std::uint8_t seed) {
  // One random block, written again and again with its number stamped at its start, so that no
  // stretch of the file repeats at a chunk's or a block's distance.
  std::vector<char> block(1 << 20);
  // A xorshift generator with shifts 13, 17 and 5 fills the block; the seed changes its start, so
  // different seeds give different files.
  std::uint32_t x = 2463534242u ^ seed;
  for (auto& c : block) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  for (std::uint64_t n = 0, left = size; left > 0; ++n) {
    // The first 8 bytes carry the block's number, so two 1 MiB blocks of one file never match even
    // though the rest of them is the same.
    std::memcpy(block.data(), &n, sizeof n);
    auto len = std::min<std::uint64_t>(left, block.size());
    out.write(block.data(), std::streamsize(len));
    left -= len;
  }
}

void set_mtime(const fs::path& p, std::int64_t seconds) {
#ifdef _WIN32
  // The standard library sets no folder's time on Windows; a folder opens for it with backup
  // semantics.
  HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
  // A FILETIME counts 100 ns ticks, and the count is split into its low and high 32 bits.
  const auto ticks = static_cast<std::uint64_t>(seconds + 11644473600) * 10'000'000;  // since 1601
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &time)) << p;
  CloseHandle(h);
#else
  // The seconds are taken as system time and turned into the file clock, whose epoch may differ.
  fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
#endif
}

// floor rounds toward the earlier second, so a time before 1970 with a fraction gives the next
// lower count, not one nearer zero.
std::int64_t mtime(const fs::path& p) {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(fs::last_write_time(p)))
      .time_since_epoch()
      .count();
}

}  // namespace quolla::files::test
