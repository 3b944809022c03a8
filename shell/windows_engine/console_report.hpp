#pragma once
// What the console shows of the engine, in place of the page: each toast, and from the snapshots
// what a person must act on or know of there: every code to type, here or on the other computer,
// how each pairing failed, each offer waiting and each transfer that ended undone.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/engine/ui_event.hpp"

namespace quolla::app {

// Reads the snapshots one after another: the lines for what changed since the one before.
class StateReport {
 public:
  std::vector<std::string> lines(const engine::AppState& state);

 private:
  std::optional<engine::PairingView> pairing_;
  // Every transfer of the last snapshot in its state then.
  std::map<std::string, engine::TransferState> transfers_;
};

// Prints the engine's notices on standard output as they come, until the engine has stopped.
asio::awaitable<void> print_notices(net::Receiver<engine::UiEvent> events);

}  // namespace quolla::app
