#pragma once
// One engine record driven by the test itself: no loop and no network, so every step is exact.
// Blocking work runs when the test settles, time moves when it says, and each session with a peer
// is a pair of queues the test reads.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "quolla-core/engine/engine.hpp"
#include "quolla-core/platform/sim/sim_clipboard.hpp"
#include "quolla-core/platform/sim/sim_platform.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace quolla::test {

class EngineRecord {
 public:
  EngineRecord();
  // The record holds folders open and tasks on the blocking context: it goes first.
  virtual ~EngineRecord();

  struct SessionOptions {
    bool greeted = true;  // its Hello was accepted: it is the peer's current session
    bool dialed_here = false;
    std::size_t bulk_capacity = net::kBulkCapacity;
  };
  // Registers a trusted session with the peer; its id.
  std::uint64_t add_session(const std::string& peer_id, SessionOptions options);
  std::uint64_t add_session(const std::string& peer_id) { return add_session(peer_id, SessionOptions{}); }
  // What was queued on a session since the last look, in queue order.
  std::vector<protocol::WireMsg> ordinary_sent(std::uint64_t session_id);
  std::vector<protocol::WireMsg> bulk_sent(std::uint64_t session_id);
  // The peer's current session's bulk queue.
  net::Receiver<protocol::WireMsg>& bulk_of(const std::string& peer_id);

  // Runs the blocking work started so far and hands the engine what it reports, until nothing
  // more comes.
  void settle();

  TempDir dir;
  asio::io_context blocking;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<sim::SimClipboard> clip = std::make_shared<sim::SimClipboard>();
  std::shared_ptr<sim::SimPlatform> platform = std::make_shared<sim::SimPlatform>();
  std::pair<net::UnboundedSender<engine::EngineEvent>, net::Receiver<engine::EngineEvent>> events =
      net::make_unbounded<engine::EngineEvent>();
  std::pair<net::UnboundedSender<files::WorkerEvent>, net::Receiver<files::WorkerEvent>> transfer_events =
      net::make_unbounded<files::WorkerEvent>();
  std::pair<net::UnboundedSender<engine::UiEvent>, net::Receiver<engine::UiEvent>> ui_events =
      net::make_unbounded<engine::UiEvent>();
  std::unique_ptr<engine::Engine> e;

 private:
  struct Queues {
    net::Receiver<protocol::WireMsg> ordinary;
    net::Receiver<protocol::WireMsg> bulk;
  };
  std::map<std::uint64_t, Queues> queues_;
};

}  // namespace quolla::test
