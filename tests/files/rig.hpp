#pragma once
// Runs the send and receive workers against each other on a pool of blocking threads, with the
// session between them replaced by a loop that turns each Chunk into the receive worker's Data.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>

#include "quolla-core/files/manifest.hpp"
#include "quolla-core/files/receive_worker.hpp"
#include "quolla-core/files/send_worker.hpp"
#include "support/temp_dir.hpp"

namespace quolla::files::test {

constexpr std::int64_t kTime = 1'000'000'000;  // 2001-09-09

// Source and receive folders side by side.
struct Folders {
  quolla::test::TempDir tmp;
  std::filesystem::path src = tmp / "src", dst = tmp / "dst", outside = tmp / "outside";
  Folders();
};

inline FileManifest manifest_of(std::vector<std::filesystem::path> paths) { return build_manifest(paths).value(); }

// Every event of one worker, up to and including its final one.
struct Events {
  std::vector<WorkerEvent> all;
  const WorkerEvent& last() const { return all.back(); }
  bool done() const { return std::holds_alternative<worker_event::Done>(last()); }
  // The message of a Failed ending, "cancelled" for Cancelled, empty for Done.
  std::string ending() const;
  const std::vector<std::filesystem::path>& saved() const { return std::get<worker_event::Done>(last()).saved; }
};

// Waits (in real time, up to 2 minutes) for a worker's final event; fails the test when none came.
Events collect(net::Receiver<WorkerEvent>& events);

struct Outcome {
  Events sent, received;
};

class Rig {
 public:
  ~Rig();
  asio::thread_pool pool{4};

  // A receive plan for files under folder, targets chosen by target_paths.
  static ReceivePlan plan(std::vector<protocol::OfferFile> files, const std::filesystem::path& folder,
                          ConflictPolicy policy = ConflictPolicy::rename, std::uint64_t id = 1);

  // Sends the manifest into the plan's folder. `forward` sees every message on its way and says
  // whether it goes on; once it says no, the receive side is cancelled.
  Outcome transfer(const FileManifest& manifest, ReceivePlan plan,
                   std::function<bool(const protocol::WireMsg&)> forward = nullptr);

  // Starts a receive worker and hands back its item feed.
  net::UnboundedSender<ReceiveItem> start_receive(ReceivePlan plan, net::UnboundedSender<WorkerEvent> events);
  // Feeds a receive worker by hand and collects its events; the feed is dropped at the end.
  Events receive(ReceivePlan plan, std::vector<ReceiveItem> items);
};

// Whether the two files hold the same bytes.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);
// Every path under folder whose name ends in ".quollapart".
std::vector<std::filesystem::path> partial_files(const std::filesystem::path& folder);
// A file of `size` bytes of a pattern that differs at every offset of a chunk.
void write_pattern(const std::filesystem::path& p, std::uint64_t size, std::uint8_t seed = 1);
void set_mtime(const std::filesystem::path& p, std::int64_t seconds);
std::int64_t mtime(const std::filesystem::path& p);

}  // namespace quolla::files::test
