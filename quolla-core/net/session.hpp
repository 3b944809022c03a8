#pragma once
// A running session: a reader and a writer task over one encrypted TCP stream. The reader
// decrypts frames and hands every message to the engine; the writer packs small messages into
// batches and cuts large ones into fragments that small messages can overtake. The engine owns
// the handle; dropping it stops both tasks at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/crypto/noise.hpp"
#include "quolla-core/net/backlog.hpp"
#include "quolla-core/net/connection.hpp"
#include "quolla-core/net/protocol.hpp"

namespace quolla::net {

// Most ordinary messages taken into one packing pass.
inline constexpr std::size_t kMaxPending = 512;
// Capacity of the bulk queue, in messages.
inline constexpr std::size_t kBulkCapacity = 32;
// Encoded bytes of ordinary messages waiting for the writer past which the peer counts as not
// reading: the session is closed rather than let its queue grow. Each message counts at least
// kQueuedItemWeight, about what it holds in the queue. A peer that reads keeps this near zero.
inline constexpr std::uint64_t kMaxQueuedBytes = 4 * 1024 * 1024;
inline constexpr std::uint64_t kQueuedItemWeight = 256;

// Wire bytes (frame ciphertext plus its 2-byte prefix) of every session, shared with the engine's
// statistics. Handshakes are not counted.
struct ByteCounters {
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> received{0};
};

namespace session_event {
// A decoded message, in arrival order.
struct Message {
  std::uint64_t session_id = 0;
  protocol::WireMsg message;
  BacklogShare share;  // lets the reader go on once the engine is done with the message
};
// The session ended by itself: the reader stopped or a write failed.
struct Closed {
  std::uint64_t session_id = 0;
  std::string reason;
};
}  // namespace session_event

using SessionEvent = std::variant<session_event::Message, session_event::Closed>;

namespace detail {
struct SessionControl;
}

// The reader and writer of one session. Destroying it cancels both at once; nothing still
// queued is written and no Closed is sent. It must go before the io_context it runs on.
class SessionTasks {
 public:
  // Without a control there are no tasks: what is queued stays in the queues for their reader
  // (a test's) to take.
  explicit SessionTasks(std::shared_ptr<detail::SessionControl> control);
  SessionTasks(SessionTasks&&) noexcept = default;
  SessionTasks& operator=(SessionTasks&& other) noexcept;
  ~SessionTasks();

  // Applies from the reader's next check on: a longer time-out at once, a shorter one once the
  // current wait has run out.
  void set_frame_timeout(std::chrono::milliseconds timeout) const;
  // The largest message the reader reassembles from fragments, from its next fragment on.
  void set_max_message(std::size_t bytes) const;
  // Counts bytes about to be queued for the writer; false when the session is being ended
  // because they passed kMaxQueuedBytes (this call ends it, once) or ended so before.
  bool admit_queued(std::uint64_t bytes) const;
  // Bytes of ordinary messages queued and not yet taken by the writer.
  std::uint64_t queued_bytes() const;
  // Has the writer write the ordinary messages queued (see session_send).
  void flush() const;

 private:
  void cancel();
  friend class SessionFlushes;
  std::shared_ptr<detail::SessionControl> control_;
};

// The engine's handle of one live session.
struct SessionHandle {
  crypto::PublicKey remote_static{};
  crypto::Digest handshake_hash{};
  asio::ip::tcp::endpoint peer_address;
  UnboundedSender<protocol::WireMsg> ordinary;
  // ClipContent, Offer, Chunk, FilesDone and the confirming Pings behind them; file senders keep
  // clones and use its waiting send.
  BoundedSender<protocol::WireMsg> bulk;
  SessionTasks tasks;
  std::uint64_t session_id = 0;
  bool initiator = false;

  // A pairing session is given time while a person types a code.
  void set_frame_timeout(std::chrono::milliseconds timeout) const { tasks.set_frame_timeout(timeout); }
};

// Starts the reader and the writer on a strand of the connection's executor and returns at
// once. Each frame must arrive within frame_timeout; a message in fragments may be at most
// max_message bytes.
SessionHandle start_session(Connection connection, std::uint64_t session_id, std::chrono::milliseconds frame_timeout,
                            UnboundedSender<SessionEvent> events, std::shared_ptr<ByteCounters> counters,
                            std::size_t max_message = protocol::kMaxMessageSize);

// Queues a message without ever waiting; true when it was queued. An ordinary message is written
// at once when the caller runs on the session's io thread and the writer is idle, else as soon as
// the writer gets to it. Bulk messages that find their queue full or closed are dropped with a
// DEBUG line; ordinary ones are dropped silently once the writer has ended. When the ordinary
// queue passes kMaxQueuedBytes the session ends with "peer is not reading" (a DEBUG line, then
// Closed to the engine) and later messages are dropped.
bool session_send(const SessionHandle& session, protocol::WireMsg message);

// Queues a bulk message with a Ping of this value right behind it on the bulk queue, both or
// neither (neither is logged as a full bulk queue is). The writer sends the bulk queue in order
// and the peer reads it so: its Pong to that Ping says it has read the message, which the Pong to
// a Ping on the ordinary queue, written ahead of bulk data, does not.
bool session_send_confirmed(const SessionHandle& session, protocol::WireMsg message, std::uint64_t ping);

// Sessions that ordinary messages were queued on with session_queue and that were not written
// to yet. flush() has each writer write them, as session_send does. The sessions' writers
// are kept (not the sessions), so what was queued on a session dropped since is written too.
class SessionFlushes {
 public:
  void add(const SessionHandle& session);
  void flush();

 private:
  std::vector<std::shared_ptr<detail::SessionControl>> controls_;
};

// Queues like session_send, but an ordinary message is written only at flushes.flush(): what a
// task queues in one turn leaves together, batched, when the turn ends, with no hand-over to the
// writer's task in between. Bulk messages are sent as session_send sends them.
bool session_queue(const SessionHandle& session, protocol::WireMsg message, SessionFlushes& flushes);

}  // namespace quolla::net
