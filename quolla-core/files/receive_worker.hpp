#pragma once
// Writes the files of an accepted offer into the receive folder: each into a partial file beside
// its target, checked against its announced size and then moved into place. Every name is
// opened relative to the receive folder without following links; a target name is taken by
// creating it exclusively and a finished file never replaces one it did not take, so two
// transfers never share a file. After a failure or a cancellation nothing partial is left.
#include <memory>

#include <asio/awaitable.hpp>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/async/clock.hpp"
#include "quolla-core/files/worker_types.hpp"

namespace quolla::files {

struct ReceiveJob {
  ReceivePlan plan;
  net::Receiver<ReceiveItem> items;
  net::UnboundedSender<WorkerEvent> events;
  std::shared_ptr<net::Clock> clock = net::steady_clock();
};

// Runs until its final event. File calls block, so it runs on the blocking threads.
asio::awaitable<void> receive_worker(ReceiveJob job);

}  // namespace quolla::files
