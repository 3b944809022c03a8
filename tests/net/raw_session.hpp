#pragma once
// A real session on one side of a loopback connection and a peer driven by hand on the other.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quolla-core/net/session.hpp"
#include "support/loopback.hpp"

namespace quolla::net::test {

struct RawSession {
  // send_buffer, when set, shrinks the session socket's send buffer and the raw peer's receive
  // buffer, so that the writer is held up inside a large frame until the raw peer reads.
  explicit RawSession(std::chrono::milliseconds frame_timeout = 5s, int socket_buffer = 0);

  // The next session event within the time limit.
  std::optional<SessionEvent> next_event(std::chrono::milliseconds limit = 5s);
  // The reason of the next event, which must be Closed; messages before it are collected.
  std::string closed_reason(std::vector<protocol::WireMsg>* messages_before = nullptr);
  // The next count messages the raw peer receives, reassembled like the session's reader does.
  std::vector<protocol::WireMsg> read_messages(std::size_t count);

  IoThread loop;
  std::shared_ptr<ByteCounters> counters = std::make_shared<ByteCounters>();
  std::pair<UnboundedSender<SessionEvent>, Receiver<SessionEvent>> events = make_unbounded<SessionEvent>();
  std::optional<RawPeer> raw;
  std::optional<SessionHandle> session;
};

// A message whose encoding is exactly `size` bytes: a Rename (ordinary) or a ClipContent (bulk).
protocol::WireMsg rename_of_size(std::size_t size);
protocol::WireMsg clip_of_size(std::size_t size);
// A batch plaintext holding the given encoded messages.
std::vector<std::uint8_t> batch_of(const std::vector<protocol::WireMsg>& messages);
std::vector<std::uint8_t> encoded(const protocol::WireMsg& m);

}  // namespace quolla::net::test
