#pragma once
// Who may start a handshake. Before a newcomer has proved anything it costs a socket and a task,
// so the listener holds at most kMaxHandshakes at once and at most kMaxHandshakesPerSource from
// one address. When every place is taken, the oldest unfinished handshake of the address that
// holds most makes room, whether or not it has spoken: a handshake that costs nothing to start
// (a first message is 32 bytes) must not hold a place for its whole deadline while a real
// computer at another address waits. One that stays silent past kFirstMessageDeadline is closed
// anyway.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>

#include <asio/ip/address.hpp>

namespace quolla::net {

inline constexpr std::size_t kMaxHandshakes = 64;
inline constexpr std::size_t kMaxHandshakesPerSource = 8;
// A computer sends its first message right after connecting.
inline constexpr std::chrono::milliseconds kFirstMessageDeadline{3000};

class HandshakeDoor {
 public:
  struct Admission {
    std::optional<std::uint64_t> admitted;  // the newcomer's ticket; none: close it
    std::optional<std::uint64_t> evicted;   // a connection to close to make room
  };

  Admission admit(const asio::ip::address& source);
  // The handshake ended, whatever its outcome.
  void done(std::uint64_t ticket);
  std::size_t size() const { return pending_.size(); }

 private:
  struct Pending {
    std::uint64_t ticket;
    asio::ip::address source;
  };
  std::list<Pending> pending_;  // oldest first
  std::uint64_t next_ticket_ = 1;
};

}  // namespace quolla::net
