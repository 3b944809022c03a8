#include "quolla-core/net/session.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution/execute.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "quolla-core/async/strand.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/net/frame.hpp"
#include "quolla-core/net/inbound.hpp"
#include "quolla-core/net/socket_error.hpp"

namespace quolla::net {

namespace detail {

struct SessionLink;
class Writer;

// What the handle and both tasks share to stop the session.
struct SessionControl {
  SessionControl(IoStrand s, std::chrono::milliseconds timeout, std::size_t max, std::uint64_t session_id)
      : strand(std::move(s)), id(session_id), frame_timeout_ms(timeout.count()), max_message(max) {}

  IoStrand strand;  // both tasks run here
  const std::uint64_t id;
  std::weak_ptr<SessionLink> link;
  std::atomic<bool> stopped{false};    // the handle was dropped: report nothing more
  std::atomic<bool> abandoned{false};  // ended for not reading: queue nothing more
  std::atomic<std::int64_t> frame_timeout_ms;
  std::atomic<std::size_t> max_message;
  std::atomic<std::uint64_t> queued_bytes{0};
  std::shared_ptr<Backlog> backlog = std::make_shared<Backlog>();
  asio::cancellation_signal reader_cancel;
  asio::cancellation_signal writer_cancel;
  Writer* writer = nullptr;  // while the writer task lives; touched on the strand only
};

// What the two tasks share. The keys are only read; each task keeps its own nonce. The stream
// closes when the last task has gone.
struct SessionLink {
  asio::ip::tcp::socket stream;
  crypto::TransportKeys keys;
  std::uint64_t id;
  UnboundedSender<SessionEvent> events;
  std::shared_ptr<ByteCounters> counters;
  std::shared_ptr<detail::SessionControl> control;

  void report_closed(std::string reason) const {
    if (!control->stopped) (void)events.push(session_event::Closed{id, std::move(reason)});
  }
};

}  // namespace detail

namespace {

using asio::ip::tcp;
using protocol::WireMsg;
using Bytes = std::vector<std::uint8_t>;
constexpr std::string_view kLogTarget = "quolla_core::net::session";

using detail::SessionLink;

// What an ordinary message counts against kMaxQueuedBytes while it waits for the writer. One too
// large to encode holds only its place: the writer drops it.
std::uint64_t queued_weight(const WireMsg& m) {
  const auto size = protocol::encoded_size(m);
  return size ? std::max<std::uint64_t>(*size, kQueuedItemWeight) : kQueuedItemWeight;
}

bool is_bulk(const WireMsg& m) {
  return std::holds_alternative<protocol::ClipContent>(m) || std::holds_alternative<protocol::Offer>(m) ||
         std::holds_alternative<protocol::Chunk>(m) || std::holds_alternative<protocol::FilesDone>(m);
}

// The message's encoded size, or none when it is too large to encode: it is dropped and the
// session goes on.
std::optional<std::size_t> size_or_drop(const WireMsg& m) {
  auto size = protocol::encoded_size(m);
  if (!size)
    log::warn(kLogTarget, "dropping {} message: message exceeds the {}-byte limit", protocol::msg_kind(m),
              protocol::kMaxMessageSize);
  return size;
}

void append_be16(Bytes& out, std::size_t n) {
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n & 0xff));
}

// Encrypted frames gathered for one socket write, so that a pass that makes several frames
// (batches, a bulk frame after a large message's fragments) costs one system call.
constexpr std::size_t kWriteBatch = 256 * 1024;

// What a writer's pump stopped at.
enum class Pump {
  idle,     // nothing left to write
  blocked,  // the socket takes no more for now: the rest of the gathered frames waits for it
  ended,    // a queue is closed and empty
};

}  // namespace

namespace detail {

// Packs small messages into batches and cuts large ones into fragments. The work itself is
// synchronous (the pump); the task around it waits only for the socket and for work, so that a
// flush can write what a turn queued at once, on the caller's turn, when the task is idle.
class Writer {
 public:
  Writer(std::shared_ptr<SessionLink> link, Receiver<WireMsg> ordinary, Receiver<WireMsg> bulk,
         std::shared_ptr<Wakeup> wakeup)
      : link_(std::move(link)), ordinary_(std::move(ordinary)), bulk_(std::move(bulk)), wakeup_(std::move(wakeup)) {
    // A write the socket cannot take at once must fail at once rather than hold the io thread.
    asio::error_code ec;
    link_->stream.non_blocking(true, ec);
    write_at_once_ = !ec;
    pending_.reserve(kMaxPending);
    batch_.reserve(kMaxFramePlaintext);
    plain_.reserve(kMaxFramePlaintext);
    out_.reserve(kWriteBatch + 2 + kMaxFrame);
    // Ordinary messages come with a flush (write_now); bulk ones wake the task. A wake-up that
    // comes between the last look and the wait is kept by it.
    bulk_.wake_on_arrival(wakeup_);
  }

  // Ends quietly when a queue is closed and empty, or after a failed write.
  asio::awaitable<void> run() {
    for (;;) {
      auto state = pump();
      if (!state) {
        link_->report_closed(state.error().message);
        co_return;
      }
      if (*state == Pump::ended) co_return;
      if (*state == Pump::blocked) {
        if (auto written = co_await write_rest(); !written) {
          link_->report_closed(written.error().message);
          co_return;
        }
        continue;
      }
      idle_ = true;
      co_await wakeup_->wait();
      idle_ = false;
      if (ended_) co_return;
    }
  }

  // Writes what is queued at once when the task waits for work: in the usual case a few small
  // messages that the socket takes straight away, with no hand-over to the task. What has to
  // wait for the socket is left to the task.
  void write_now() {
    if (!idle_ || ended_) return;
    auto state = pump();
    if (state && *state == Pump::idle) return;
    if (!state) {
      link_->report_closed(state.error().message);
      ended_ = true;
    }
    wakeup_->wake();
  }

 private:
  // A message too large for one frame, its encoded size and how much of it has gone: encoded
  // one fragment at a time, so that a large one (a picture) is never encoded or copied whole.
  struct Fragments {
    WireMsg message;
    std::size_t size = 0;
    std::size_t sent = 0;
  };
  // A bulk message that fits one frame: encoded straight into the frame when its turn comes.
  struct WholeBulk {
    WireMsg message;
    std::size_t size = 0;
  };

  // Makes and writes frames until there is nothing left to do or the socket is full. Every pass
  // serves the ordinary queue first; at most one bulk frame is made between two visits to it.
  // What a pass (or a bulk frame) made is written before anything else is looked at, and while
  // a pass is made whenever it passes kWriteBatch.
  Result<Pump> pump() {
    for (;;) {
      if (out_sent_ > 0 || out_.size() >= kWriteBatch || (!pass_open_ && !out_.empty())) {
        auto drained = drain();
        if (!drained) return tl::unexpected(drained.error());
        if (!*drained) return Pump::blocked;
      }
      if (pass_open_) {
        if (auto r = pack_step(); !r) return tl::unexpected(r.error());
        continue;
      }
      const bool ordinary_open = take_ordinary();
      if (pass_open_) continue;
      if (bulk_whole_ || bulk_fragments_) {
        if (auto r = append_bulk_frame(); !r) return tl::unexpected(r.error());
      } else if (auto m = bulk_.try_receive()) {
        queue_bulk(std::move(*m));
      } else if (!ordinary_open || bulk_.closed()) {
        return Pump::ended;
      } else {
        return Pump::idle;
      }
    }
  }

  // Takes what waits in the ordinary queue (at most kMaxPending) and opens a pass over it when
  // there was something; false once the queue is closed and empty.
  bool take_ordinary() {
    const bool open = ordinary_.take_into(pending_, kMaxPending);
    if (pending_.empty()) return open;
    std::uint64_t weight = 0;
    for (const auto& m : pending_) weight += queued_weight(m);
    link_->control->queued_bytes.fetch_sub(weight, std::memory_order_relaxed);
    collapse_pointer_runs(pending_);
    batch_.assign(1, static_cast<std::uint8_t>(FrameKind::batch));
    next_ = 0;
    pass_open_ = true;
    return open;
  }

  // One step of a pass: one message into the batch, or one frame. Small messages share batch
  // frames, encoded straight into the batch; a message too large for one goes out in fragments
  // at once, ahead of the batch being built.
  Result<void> pack_step() {
    if (large_) {
      // The peer reassembles one message at a time: a bulk message whose fragments have begun
      // is finished first.
      if (bulk_fragments_ && bulk_fragments_->sent > 0) return append_bulk_frame();
      auto r = append_fragment(*large_);
      if (large_->sent == large_->size) large_.reset();
      return r;
    }
    if (next_ == pending_.size()) {
      pending_.clear();
      pass_open_ = false;
      return batch_.size() > 1 ? append_frame(batch_) : Result<void>{};
    }
    auto& m = pending_[next_++];
    const auto size = size_or_drop(m);
    if (!size) return {};
    const std::size_t n = *size;
    if (n >= kFragmentFrom) {
      large_.emplace(Fragments{std::move(m), n, 0});
      return {};
    }
    if (batch_.size() + 2 + n >= kMaxFramePlaintext) {
      auto r = append_frame(batch_);
      batch_.resize(1);
      if (!r) return r;
    }
    append_be16(batch_, n);
    protocol::encode_msg_into(m, n, batch_);
    return {};
  }

  // Encrypts one plaintext, head then body, with the next send nonce behind a length prefix at
  // the end of the bytes to write.
  Result<void> append_frame(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body = {}) {
    if (head.size() + body.size() > kMaxFramePlaintext) return fail("frame too large");
    const std::size_t at = out_.size();
    const std::size_t n = head.size() + body.size() + crypto::noise_tag_size;
    out_.resize(at + 2 + n);
    auto sealed = crypto::encrypt(link_->keys.send, nonce_, head, body, std::span(out_).subspan(at + 2));
    if (!sealed) {
      out_.resize(at);
      return tl::unexpected(sealed.error());
    }
    ++nonce_;
    out_[at] = static_cast<std::uint8_t>(n >> 8);
    out_[at + 1] = static_cast<std::uint8_t>(n & 0xff);
    return {};
  }

  // Writes as much of the gathered frames as the socket takes without waiting, all of them in
  // one write in the usual case; true when every one has gone. The buffer keeps its capacity.
  Result<bool> drain() {
    while (write_at_once_ && out_sent_ < out_.size()) {
      asio::error_code ec;
      const std::size_t n = link_->stream.write_some(asio::buffer(out_.data() + out_sent_, out_.size() - out_sent_), ec);
      if (ec == asio::error::would_block) return false;
      if (ec == asio::error::interrupted) continue;
      if (ec) return tl::unexpected(socket_error(ec));
      out_sent_ += n;
      link_->counters->sent.fetch_add(n, std::memory_order_relaxed);
    }
    if (out_sent_ < out_.size()) return false;
    out_.clear();
    out_sent_ = 0;
    return true;
  }

  // Writes the rest of the gathered frames, waiting for the socket.
  asio::awaitable<Result<void>> write_rest() {
    asio::error_code ec;
    const std::size_t n = co_await asio::async_write(link_->stream,
                                                     asio::buffer(out_.data() + out_sent_, out_.size() - out_sent_),
                                                     asio::redirect_error(asio::use_awaitable, ec));
    link_->counters->sent.fetch_add(n, std::memory_order_relaxed);
    if (ec) co_return tl::unexpected(socket_error(ec));
    out_.clear();
    out_sent_ = 0;
    co_return Result<void>{};
  }

  // A bulk message waits as it is until its frames are made.
  void queue_bulk(WireMsg m) {
    const auto size = size_or_drop(m);
    if (!size) return;
    if (*size < kFragmentFrom) bulk_whole_.emplace(WholeBulk{std::move(m), *size});
    else bulk_fragments_.emplace(Fragments{std::move(m), *size, 0});
  }

  // Appends the next fragment frame of a large message.
  Result<void> append_fragment(Fragments& f) {
    const std::size_t n = std::min(kFragmentPiece, f.size - f.sent);
    const bool last = f.sent + n == f.size;
    plain_.resize(1 + n);
    plain_[0] = static_cast<std::uint8_t>(last ? FrameKind::last_fragment : FrameKind::fragment);
    protocol::encode_part(f.message, f.sent, std::span(plain_).subspan(1));
    f.sent += n;
    return append_frame(plain_);
  }

  // Appends the next frame of the bulk message being written: the whole of a small one, as a
  // one-entry batch, or its next fragment. A chunk's data is sealed from where it lies.
  Result<void> append_bulk_frame() {
    if (bulk_whole_) {
      const auto& m = bulk_whole_->message;
      const auto tail = protocol::trailing_bytes(m);
      plain_.assign(1, static_cast<std::uint8_t>(FrameKind::batch));
      append_be16(plain_, bulk_whole_->size);
      const std::size_t header = plain_.size();
      plain_.resize(header + bulk_whole_->size - tail.size());
      protocol::encode_part(m, 0, std::span(plain_).subspan(header));
      auto r = append_frame(plain_, tail);
      bulk_whole_.reset();
      return r;
    }
    auto r = append_fragment(*bulk_fragments_);
    if (bulk_fragments_->sent == bulk_fragments_->size) bulk_fragments_.reset();
    return r;
  }

  std::shared_ptr<SessionLink> link_;
  Receiver<WireMsg> ordinary_;
  Receiver<WireMsg> bulk_;
  std::shared_ptr<Wakeup> wakeup_;
  // The pass under way: the messages taken, the next one to pack, the batch frame's plaintext
  // being built and an ordinary message being cut into fragments.
  std::vector<WireMsg> pending_;
  std::size_t next_ = 0;
  bool pass_open_ = false;
  Bytes batch_;
  std::optional<Fragments> large_;
  // One bulk message at a time.
  std::optional<WholeBulk> bulk_whole_;
  std::optional<Fragments> bulk_fragments_;
  Bytes plain_;                 // the plaintext of a bulk frame or fragment
  Bytes out_;                   // encrypted frames, each behind its length, not yet written
  std::size_t out_sent_ = 0;    // how much of out_ has been written
  bool write_at_once_ = false;  // the socket is non-blocking: a write tried at once never waits
  bool idle_ = false;           // the task waits for work
  bool ended_ = false;          // write_now failed and reported it: the task ends when it wakes
  std::uint64_t nonce_ = 0;
};

}  // namespace detail

namespace {

using detail::Writer;

class Reader {
 public:
  explicit Reader(std::shared_ptr<SessionLink> link)
      : link_(std::move(link)), in_(2 * (2 + kMaxFrame)), frame_started_(std::chrono::steady_clock::now()) {}

  // The reason the session ended, or none when the engine stopped listening.
  asio::awaitable<std::optional<std::string>> run() {
    for (;;) {
      frame_started_ = std::chrono::steady_clock::now();
      if (auto failed = co_await fill(2)) co_return failed;
      const std::size_t n = std::size_t{in_[begin_]} << 8 | in_[begin_ + 1];
      if (auto failed = co_await fill(2 + n)) co_return failed;
      link_->counters->received.fetch_add(n + 2, std::memory_order_relaxed);
      // Decrypted in place: the frame's messages are read where they arrived.
      const std::span<std::uint8_t> frame(in_.data() + begin_ + 2, n);
      begin_ += 2 + n;
      auto len = crypto::decrypt(link_->keys.receive, nonce_++, frame, frame);
      if (!len) co_return "decryption failed";
      if (auto fault = frames_.start(frame.first(*len), link_->control->max_message.load(std::memory_order_relaxed)))
        co_return fault;
      for (;;) {
        auto m = frames_.next();
        if (!m) co_return m.error().message;
        if (!*m) break;
        if (auto stop = deliver(**m)) co_return engine_gone_ ? std::nullopt : stop;
        // Between two messages, so that one frame of many small ones cannot overfill the inbox.
        if (backlog_->over_limit()) co_await wait_for_engine();
      }
    }
  }

  // Returns once a frame has taken longer than the frame time-out.
  asio::awaitable<void> watchdog() {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
      const auto timeout = std::chrono::milliseconds(link_->control->frame_timeout_ms.load());
      // While the reader waits for the engine the peer is not the one who is late.
      if (waiting_for_engine_) frame_started_ = std::chrono::steady_clock::now();
      const auto deadline = frame_started_ + timeout;
      if (std::chrono::steady_clock::now() >= deadline) co_return;
      timer.expires_at(deadline);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }

 private:
  // Makes n bytes available from begin_; the reason the stream failed otherwise.
  asio::awaitable<std::optional<std::string>> fill(std::size_t n) {
    if (end_ - begin_ >= n) co_return std::nullopt;
    if (in_.size() - begin_ < n) {
      std::memmove(in_.data(), in_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    while (end_ - begin_ < n) {
      asio::error_code ec;
      const std::size_t got = co_await link_->stream.async_read_some(asio::buffer(in_.data() + end_, in_.size() - end_),
                                                                     asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::eof) co_return "connection closed";
      if (ec) co_return socket_error(ec).message;
      end_ += got;
    }
    co_return std::nullopt;
  }

  // Reads nothing more until the engine has worked the backlog down to the resume level.
  asio::awaitable<void> wait_for_engine() {
    waiting_for_engine_ = true;
    while (backlog_->above_resume()) {
      auto wakeup = std::make_shared<Wakeup>(co_await asio::this_coro::executor);
      auto subscription = backlog_->resumed()->subscribe(wakeup);
      if (!backlog_->above_resume()) break;
      co_await wakeup->wait();
    }
    waiting_for_engine_ = false;
    frame_started_ = std::chrono::steady_clock::now();
  }

  std::optional<std::string> deliver(std::span<const std::uint8_t> encoded) {
    // A reassembled message's picture stays in its buffer: copying tens of megabytes here would
    // hold up every other message of the session.
    auto m = protocol::decode_msg(encoded, frames_.whole_buffer());
    if (!m) return m.error().message;
    BacklogShare share(backlog_, Backlog::weight_of(encoded.size()));
    if (!link_->events.push(session_event::Message{link_->id, std::move(*m), std::move(share)})) {
      engine_gone_ = true;
      return std::string();
    }
    return std::nullopt;
  }

  std::shared_ptr<SessionLink> link_;
  std::shared_ptr<Backlog> backlog_ = link_->control->backlog;
  bool waiting_for_engine_ = false;
  Bytes in_;  // received bytes; the unread ones are [begin_, end_)
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  InboundFrames frames_;
  std::uint64_t nonce_ = 0;
  bool engine_gone_ = false;
  std::chrono::steady_clock::time_point frame_started_;
};

asio::awaitable<void> read_loop(std::shared_ptr<SessionLink> link) {
  using namespace asio::experimental::awaitable_operators;
  Reader reader(link);
  auto end = co_await (reader.run() || reader.watchdog());
  if (end.index() == 1) link->report_closed("peer stopped responding");
  else if (auto& reason = std::get<0>(end)) link->report_closed(std::move(*reason));
}

asio::awaitable<void> write_loop(std::shared_ptr<SessionLink> link, Receiver<WireMsg> ordinary, Receiver<WireMsg> bulk) {
  auto wakeup = std::make_shared<Wakeup>(co_await asio::this_coro::executor);
  auto control = link->control;
  Writer writer(std::move(link), std::move(ordinary), std::move(bulk), std::move(wakeup));
  // Flushes find the writer through the session's control for as long as the task lives.
  struct Registration {
    detail::SessionControl& control;
    ~Registration() { control.writer = nullptr; }
  } registration{*control};
  control->writer = &writer;
  co_await writer.run();
}

// A task ended. Once the handle is gone its cancellation is expected; anything else is logged.
auto on_task_end(std::shared_ptr<detail::SessionControl> control, std::uint64_t id, const char* task) {
  return [control = std::move(control), id, task](std::exception_ptr e) {
    if (!e || control->stopped) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      log::error(kLogTarget, "session {} {} failed: {}", id, task, x.what());
    }
  };
}

}  // namespace

SessionTasks::SessionTasks(std::shared_ptr<detail::SessionControl> control) : control_(std::move(control)) {}

SessionTasks& SessionTasks::operator=(SessionTasks&& other) noexcept {
  if (this != &other) {
    cancel();
    control_ = std::move(other.control_);
  }
  return *this;
}

SessionTasks::~SessionTasks() { cancel(); }

namespace {

// Closing the stream also stops a task that has not reached its first wait yet. With a reason,
// the engine hears that the session ended.
void stop_tasks(std::shared_ptr<detail::SessionControl> control, std::optional<std::string> reason) {
  auto strand = control->strand;
  asio::post(strand, [c = std::move(control), reason = std::move(reason)]() mutable {
    if (auto link = c->link.lock()) {
      if (reason) link->report_closed(std::move(*reason));
      c->stopped = true;  // the cancellations below are expected
      asio::error_code ignored;
      link->stream.close(ignored);
    }
    c->reader_cancel.emit(asio::cancellation_type::terminal);
    c->writer_cancel.emit(asio::cancellation_type::terminal);
  });
}

}  // namespace

void SessionTasks::cancel() {
  if (!control_) return;
  control_->stopped = true;
  stop_tasks(std::move(control_), std::nullopt);
}

void SessionTasks::set_frame_timeout(std::chrono::milliseconds timeout) const {
  if (control_) control_->frame_timeout_ms = timeout.count();
}

void SessionTasks::set_max_message(std::size_t bytes) const {
  if (control_) control_->max_message = bytes;
}

bool SessionTasks::admit_queued(std::uint64_t bytes) const {
  // Without tasks nothing writes, and nothing waits for a writer to be counted.
  if (!control_) return true;
  if (control_->abandoned.load(std::memory_order_relaxed)) return false;
  const auto queued = control_->queued_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (queued <= kMaxQueuedBytes) return true;
  if (control_->abandoned.exchange(true)) return false;
  log::debug(kLogTarget, "closing session {}: the peer is not reading ({} bytes waiting)", control_->id, queued);
  stop_tasks(control_, "peer is not reading");
  return false;
}

std::uint64_t SessionTasks::queued_bytes() const { return control_ ? control_->queued_bytes.load() : 0; }

SessionHandle start_session(Connection connection, std::uint64_t session_id, std::chrono::milliseconds frame_timeout,
                            UnboundedSender<SessionEvent> events, std::shared_ptr<ByteCounters> counters,
                            std::size_t max_message) {
  auto strand = make_io_strand(connection.stream.get_executor());
  auto control = std::make_shared<detail::SessionControl>(strand, frame_timeout, max_message, session_id);
  auto link = std::make_shared<SessionLink>(SessionLink{std::move(connection.stream), std::move(connection.keys),
                                                        session_id, std::move(events), std::move(counters), control});
  control->link = link;
  auto [ordinary_tx, ordinary_rx] = make_unbounded<WireMsg>();
  auto [bulk_tx, bulk_rx] = make_bounded<WireMsg>(kBulkCapacity);
  asio::co_spawn(strand, read_loop(link),
                 asio::bind_cancellation_slot(control->reader_cancel.slot(),
                                              on_task_end(control, session_id, "reader")));
  asio::co_spawn(strand, write_loop(link, std::move(ordinary_rx), std::move(bulk_rx)),
                 asio::bind_cancellation_slot(control->writer_cancel.slot(),
                                              on_task_end(control, session_id, "writer")));
  return SessionHandle{.remote_static = connection.remote_static,
                       .handshake_hash = connection.handshake_hash,
                       .peer_address = connection.peer_address,
                       .ordinary = std::move(ordinary_tx),
                       .bulk = std::move(bulk_tx),
                       .tasks = SessionTasks(std::move(control)),
                       .session_id = session_id,
                       .initiator = connection.initiator};
}

namespace {

// Kind and size only: the content may be clipboard data or file contents.
void log_bulk_dropped(TrySend sent, const WireMsg& message) {
  if (!log::enabled(log::Level::debug, kLogTarget)) return;
  auto size = protocol::encoded_size(message);
  log::debug(kLogTarget, "bulk queue full, dropping message: {} ({}, {})",
             sent == TrySend::full ? "no available capacity" : "channel closed", protocol::msg_kind(message),
             size ? fmt::format("{} bytes", *size) : fmt::format("over {} bytes", protocol::kMaxMessageSize));
}

// The writer wakes itself for bulk messages.
bool send_bulk(const SessionHandle& session, WireMsg message) {
  const TrySend sent = session.bulk.try_send(std::move(message));
  if (sent != TrySend::sent) log_bulk_dropped(sent, message);
  return sent == TrySend::sent;
}

bool queue_ordinary(const SessionHandle& session, WireMsg message) {
  return session.tasks.admit_queued(queued_weight(message)) && session.ordinary.push(std::move(message));
}

// Has the writer write what is queued: at once when the caller runs on the io thread and the
// session's strand is free, else as soon as the strand is.
void flush_writer(const std::shared_ptr<detail::SessionControl>& control) {
  asio::execution::execute(control->strand, [control] {
    if (control->writer) control->writer->write_now();
  });
}

}  // namespace

void SessionTasks::flush() const {
  if (control_) flush_writer(control_);
}

void SessionFlushes::add(const SessionHandle& session) {
  const auto& control = session.tasks.control_;
  if (control && std::find(controls_.begin(), controls_.end(), control) == controls_.end())
    controls_.push_back(control);
}

void SessionFlushes::flush() {
  for (const auto& control : controls_) flush_writer(control);
  controls_.clear();
}

bool session_queue(const SessionHandle& session, WireMsg message, SessionFlushes& flushes) {
  if (is_bulk(message)) return send_bulk(session, std::move(message));
  if (!queue_ordinary(session, std::move(message))) return false;
  flushes.add(session);
  return true;
}

bool session_send(const SessionHandle& session, WireMsg message) {
  if (is_bulk(message)) return send_bulk(session, std::move(message));
  if (!queue_ordinary(session, std::move(message))) return false;
  session.tasks.flush();
  return true;
}

bool session_send_confirmed(const SessionHandle& session, WireMsg message, std::uint64_t ping) {
  std::array<WireMsg, 2> both{std::move(message), protocol::Ping{ping}};
  const TrySend sent = session.bulk.try_send_all(std::span(both));
  if (sent != TrySend::sent) log_bulk_dropped(sent, both[0]);
  return sent == TrySend::sent;
}

}  // namespace quolla::net
