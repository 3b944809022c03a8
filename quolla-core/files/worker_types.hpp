#pragma once
// What the transfer workers report, and what a receive worker is given.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quolla-core/files/targets.hpp"
#include "quolla-core/net/protocol.hpp"
#include "quolla-core/result.hpp"
#include "quolla-core/sys/dir_fd.hpp"

namespace quolla::files {

inline constexpr std::size_t kChunkSize = 61'440;
inline constexpr auto kProgressInterval = std::chrono::milliseconds(100);

namespace worker_event {
// Bytes moved so far in the whole transfer; the entry being moved, absent in the last report.
struct Progress {
  std::optional<std::string> current_file;
  std::uint64_t id = 0;
  std::uint64_t bytes = 0;
};
// The last event of a transfer that ended well; the receive side lists the top-level paths it wrote.
struct Done {
  std::uint64_t id = 0;
  std::vector<std::filesystem::path> saved;
};
struct Failed {
  std::uint64_t id = 0;
  std::string message;
};
struct Cancelled {
  std::uint64_t id = 0;
};
}  // namespace worker_event

// Exactly one Done, Failed or Cancelled ends every worker's events.
using WorkerEvent =
    std::variant<worker_event::Progress, worker_event::Done, worker_event::Failed, worker_event::Cancelled>;

// How a worker's run ended short of Done: stopped on purpose (the engine cancelled it or let go
// of its feed), or failed for the reason given.
struct Stopped {};
using Stop = std::variant<Stopped, Error>;
// The last event of a run that ended so: Cancelled only when it was stopped, Failed with the
// reason whatever the reason reads.
inline WorkerEvent stop_event(std::uint64_t id, Stop stop) {
  if (auto* failure = std::get_if<Error>(&stop)) return worker_event::Failed{id, std::move(failure->message)};
  return worker_event::Cancelled{id};
}

namespace receive_item {
struct Data {  // one Chunk
  std::uint32_t file = 0;
  protocol::Bytes data;
  // Whatever must live until the data is written: the engine puts the chunk's share of its
  // session's backlog here, so the session reads no further while too much waits for the disk.
  std::shared_ptr<const void> hold{};
};
struct End {};     // the peer's FilesDone
struct Cancel {};  // the transfer ended here; a closed channel means the same
}  // namespace receive_item

using ReceiveItem = std::variant<receive_item::Data, receive_item::End, receive_item::Cancel>;

struct ReceivePlan {
  std::vector<protocol::OfferFile> files;
  TargetList targets;  // target_paths of files under folder
  std::uint64_t id = 0;
  bool preserve_timestamps = false;
  std::filesystem::path folder;            // the receive folder
  std::shared_ptr<const sys::DirFd> root;  // that folder, open
  ConflictPolicy conflict = ConflictPolicy::rename;
};

}  // namespace quolla::files
