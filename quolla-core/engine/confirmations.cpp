/*
 * Holds back a peer's confirming Pings until that peer's saving transfers end, through the saving
 * and held lists in e.confirmations. saving_started adds a transfer to saving; answer_ping answers
 * at once or holds the Ping with the ids it waits for; saving_ended strikes an id from every held
 * list and sends each Pong whose list is now empty; drop_held_confirmations discards a session's
 * held Pings unanswered.
 */
#include "quolla-core/engine/confirmations.hpp"

#include <algorithm>

#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/log.hpp"

namespace quolla::engine {
namespace {

constexpr std::uint64_t kConfirmingBit = std::uint64_t{1} << 63;
// Confirming Pings one session may have waiting here. A peer sends one per transfer and one per
// copy; one that sends them without end while a save runs gets no answer past this.
constexpr std::size_t kMaxHeldPerSession = 64;

}  // namespace

std::uint64_t confirming_ping() {
  std::uint64_t value = 0;
  (void)crypto::random_bytes({reinterpret_cast<std::uint8_t*>(&value), sizeof value});
  // Random low bits with the top bit forced on, so is_confirming is true for every value this
  // returns.
  return value | kConfirmingBit;
}

bool is_confirming(std::uint64_t ping) { return (ping & kConfirmingBit) != 0; }

void answer_ping(Engine& e, std::uint64_t session_id, const std::string& peer_id, const protocol::Ping& ping) {
  std::vector<std::uint64_t> waits_for;
  if (is_confirming(ping.time_ms))
    for (const auto& [id, peer] : e.confirmations.saving)
      if (peer == peer_id) waits_for.push_back(id);
  // A heartbeat, or a confirming Ping while none of this peer's transfers is saving, gets its Pong
  // now.
  if (waits_for.empty()) return send_on_session(e, session_id, protocol::Pong{ping.time_ms});
  auto& held = e.confirmations.held;
  // The cap counts per session, not per peer: with 64 already held for this session, a 65th gets
  // no Pong at all.
  if (std::count_if(held.begin(), held.end(), [&](const auto& h) { return h.session_id == session_id; }) >=
      static_cast<std::ptrdiff_t>(kMaxHeldPerSession)) {
    log::debug(kPeersLog, "not answering a confirming Ping from {}: {} wait already", peer_id, kMaxHeldPerSession);
    return;
  }
  held.push_back({session_id, ping.time_ms, std::move(waits_for)});
}

void saving_started(Engine& e, std::uint64_t local_id, const std::string& peer_id) {
  e.confirmations.saving[local_id] = peer_id;
}

void saving_ended(Engine& e, std::uint64_t local_id) {
  auto& c = e.confirmations;
  // An id that never started saving, or already ended, changes nothing.
  if (c.saving.erase(local_id) == 0) return;
  for (auto it = c.held.begin(); it != c.held.end();) {
    std::erase(it->waits_for, local_id);
    if (!it->waits_for.empty()) {
      ++it;
      continue;
    }
    send_on_session(e, it->session_id, protocol::Pong{it->ping});
    // Erasing keeps the order, so Pongs that come free together go out oldest first.
    it = c.held.erase(it);
  }
}

void drop_held_confirmations(Engine& e, std::uint64_t session_id) {
  std::erase_if(e.confirmations.held, [&](const auto& h) { return h.session_id == session_id; });
}

}  // namespace quolla::engine
