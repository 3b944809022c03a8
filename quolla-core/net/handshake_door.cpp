#include "quolla-core/net/handshake_door.hpp"

#include <algorithm>

namespace quolla::net {

HandshakeDoor::Admission HandshakeDoor::admit(const asio::ip::address& source) {
  Admission a;
  const auto from_source = std::count_if(pending_.begin(), pending_.end(),
                                         [&](const Pending& p) { return p.source == source; });
  if (static_cast<std::size_t>(from_source) >= kMaxHandshakesPerSource) return a;
  if (pending_.size() >= kMaxHandshakes) {
    auto silent = std::find_if(pending_.begin(), pending_.end(), [](const Pending& p) { return !p.spoke; });
    if (silent == pending_.end()) return a;
    a.evicted = silent->ticket;
    pending_.erase(silent);
  }
  a.admitted = next_ticket_++;
  pending_.push_back(Pending{*a.admitted, source});
  return a;
}

void HandshakeDoor::first_message(std::uint64_t ticket) {
  auto p = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& x) { return x.ticket == ticket; });
  if (p != pending_.end()) p->spoke = true;
}

void HandshakeDoor::done(std::uint64_t ticket) {
  pending_.remove_if([&](const Pending& p) { return p.ticket == ticket; });
}

}  // namespace quolla::net
