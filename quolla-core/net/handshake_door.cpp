/*
 * Keeps the unfinished handshakes in arrival order, gives each admitted one a rising ticket that
 * done() later strikes out, and may name one older ticket the caller must close to make room.
 */
#include "quolla-core/net/handshake_door.hpp"

#include <algorithm>

#include "quolla-core/net/shares.hpp"

namespace quolla::net {

HandshakeDoor::Admission HandshakeDoor::admit(const asio::ip::address& source) {
  Admission a;
  const auto from_source = std::count_if(pending_.begin(), pending_.end(),
                                         [&](const Pending& p) { return p.source == source; });
  // A source already at its quota is refused with both fields empty, before anything is evicted.
  if (static_cast<std::size_t>(from_source) >= kMaxHandshakesPerSource) return a;
  if (pending_.size() >= kMaxHandshakes) {
    auto oldest = oldest_of_largest_share(pending_.begin(), pending_.end(), [](const Pending& p) { return p.source; });
    a.evicted = oldest->ticket;
    pending_.erase(oldest);
  }
  a.admitted = next_ticket_++;
  pending_.push_back(Pending{*a.admitted, source});
  return a;
}

void HandshakeDoor::done(std::uint64_t ticket) {
  pending_.remove_if([&](const Pending& p) { return p.ticket == ticket; });
}

}  // namespace quolla::net
