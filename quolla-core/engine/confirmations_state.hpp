#pragma once
// Confirmations' part of the engine record: the peers' confirming Pings this computer may not
// answer yet, because files that came before them are still being saved.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quolla::engine {

struct Confirmations {
  // Incoming transfers whose data has all come (the peer's FilesDone) and whose receive worker
  // has not reported its end yet, by local id, with their peer.
  std::map<std::uint64_t, std::string> saving;
  // A confirming Ping held back, and the transfers it waits for: those of its peer that were
  // saving when it came.
  struct Held {
    std::uint64_t session_id = 0;
    std::uint64_t ping = 0;
    std::vector<std::uint64_t> waits_for;
  };
  // Oldest first. A later Ping of a peer waits for every transfer an earlier one still waits
  // for, so they are answered in the order they came.
  std::vector<Held> held;
};

}  // namespace quolla::engine
