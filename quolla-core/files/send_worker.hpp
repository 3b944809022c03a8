#pragma once
// Streams the files of an accepted offer to the peer: chunks through the session's bulk queue,
// paced to the bandwidth limit, then FilesDone and a Ping behind it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/async/clock.hpp"
#include "quolla-core/files/worker_types.hpp"

namespace quolla::files {

struct SendJob {
  std::vector<protocol::OfferFile> files;
  std::vector<std::filesystem::path> sources;  // same length and order as files
  net::BoundedSender<protocol::WireMsg> bulk;
  std::shared_ptr<std::atomic<bool>> cancel;  // set by the engine; read before every read
  net::UnboundedSender<WorkerEvent> events;
  std::uint64_t id = 0;  // of the messages and the events
  std::uint32_t limit_mbps = 0;
  std::shared_ptr<net::Clock> clock = net::steady_clock();
  // The value of the Ping queued behind FilesDone: the peer answers it once it has read
  // everything before it, which is how the engine learns the files were delivered.
  std::uint64_t confirm = 0;
};

// Runs until its final event. File calls block, so it runs on the blocking threads.
asio::awaitable<void> send_worker(SendJob job);

// "connection lost", for a message the closed bulk queue handed back.
Error lost_connection_error(protocol::WireMsg returned);

}  // namespace quolla::files
