#include "quolla-core/net/session.hpp"

#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "quolla-core/log.hpp"
#include "quolla-core/net/frame.hpp"
#include "quolla-core/net/inbound.hpp"
#include "quolla-core/net/socket_error.hpp"

namespace quolla::net {

namespace detail {

struct SessionLink;

// What the handle and both tasks share to stop the session.
struct SessionControl {
  SessionControl(asio::strand<asio::any_io_executor> s, std::chrono::milliseconds timeout, std::size_t max,
                 std::uint64_t session_id)
      : strand(std::move(s)), id(session_id), frame_timeout_ms(timeout.count()), max_message(max) {}

  asio::strand<asio::any_io_executor> strand;  // both tasks run here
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
  return size ? std::max<std::uint64_t>(*size, kBacklogItemWeight) : kBacklogItemWeight;
}

bool is_bulk(const WireMsg& m) {
  return std::holds_alternative<protocol::ClipContent>(m) || std::holds_alternative<protocol::Offer>(m) ||
         std::holds_alternative<protocol::Chunk>(m) || std::holds_alternative<protocol::FilesDone>(m);
}

// The message's encoding, or none when it is too large to encode: it is dropped and the session
// goes on.
std::optional<Bytes> encode_or_drop(const WireMsg& m) {
  auto encoded = protocol::encode_msg(m);
  if (!encoded) {
    log::warn(kLogTarget, "dropping {} message: {}", protocol::msg_kind(m), encoded.error().message);
    return std::nullopt;
  }
  return std::move(*encoded);
}

void append_be16(Bytes& out, std::size_t n) {
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n & 0xff));
}

// Encrypts one plaintext with the next send nonce and writes the length prefix and the
// ciphertext in one write. buffer holds 2 + kMaxFrame bytes.
asio::awaitable<Result<void>> write_frame(const crypto::CipherKey& key, std::uint64_t& nonce, Bytes& buffer,
                                          tcp::socket& stream, ByteCounters& counters,
                                          std::span<const std::uint8_t> plaintext) {
  if (plaintext.size() > kMaxFramePlaintext) co_return fail("frame too large");
  auto n = crypto::encrypt(key, nonce, plaintext, std::span(buffer).subspan(2));
  if (!n) co_return tl::unexpected(n.error());
  ++nonce;
  buffer[0] = static_cast<std::uint8_t>(*n >> 8);
  buffer[1] = static_cast<std::uint8_t>(*n & 0xff);
  asio::error_code ec;
  co_await asio::async_write(stream, asio::buffer(buffer.data(), *n + 2), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return tl::unexpected(socket_error(ec));
  counters.sent.fetch_add(*n + 2, std::memory_order_relaxed);
  co_return Result<void>{};
}

class Writer {
 public:
  Writer(std::shared_ptr<SessionLink> link, Receiver<WireMsg> ordinary, Receiver<WireMsg> bulk)
      : link_(std::move(link)), ordinary_(std::move(ordinary)), bulk_(std::move(bulk)), frame_(2 + kMaxFrame) {
    pending_.reserve(kMaxPending);
  }

  // Every pass serves the ordinary queue first; at most one bulk frame goes out between two
  // visits to it. Ends quietly when a queue is closed and empty, or after a failed write.
  asio::awaitable<void> run() {
    using namespace asio::experimental::awaitable_operators;
    for (;;) {
      while (pending_.size() < kMaxPending) {
        auto m = ordinary_.try_receive();
        if (!m) break;
        link_->control->queued_bytes.fetch_sub(queued_weight(*m), std::memory_order_relaxed);
        pending_.push_back(std::move(*m));
      }
      Result<void> written;
      if (!pending_.empty()) {
        written = co_await write_pending();
      } else if (bulk_out_) {
        written = co_await write_bulk_frame();
      } else if (auto m = bulk_.try_receive()) {
        queue_bulk(std::move(*m));
      } else if (ordinary_.closed() || bulk_.closed()) {
        co_return;
      } else {
        co_await (ordinary_.wait_ready() || bulk_.wait_ready());
      }
      if (!written) {
        link_->report_closed(written.error().message);
        co_return;
      }
    }
  }

 private:
  asio::awaitable<Result<void>> write(std::span<const std::uint8_t> plaintext) {
    return write_frame(link_->keys.send, nonce_, frame_, link_->stream, *link_->counters, plaintext);
  }

  // Small messages share batch frames; a message too large for one goes out in fragments at
  // once, ahead of the batch being built.
  asio::awaitable<Result<void>> write_pending() {
    collapse_pointer_runs(pending_);
    batch_.assign(1, static_cast<std::uint8_t>(FrameKind::batch));
    for (const auto& m : pending_) {
      auto encoded = encode_or_drop(m);
      if (!encoded) continue;
      const std::size_t n = encoded->size();
      if (n >= kFragmentFrom) {
        // The peer reassembles one message at a time.
        if (auto r = co_await finish_bulk_message(); !r) co_return r;
        for (const auto& piece : split_fragments(*encoded))
          if (auto r = co_await write(piece); !r) co_return r;
        continue;
      }
      if (batch_.size() + 2 + n >= kMaxFramePlaintext) {
        if (auto r = co_await write(batch_); !r) co_return r;
        batch_.resize(1);
      }
      append_be16(batch_, n);
      batch_.insert(batch_.end(), encoded->begin(), encoded->end());
    }
    pending_.clear();
    if (batch_.size() > 1) co_return co_await write(batch_);
    co_return Result<void>{};
  }

  // A bulk message becomes a finished one-entry batch, or one that needs fragments is kept as it
  // is and encoded one fragment at a time: a large one (a picture) is never encoded whole, which
  // would hold the session up for as long as copying it takes.
  void queue_bulk(WireMsg m) {
    if (const auto size = protocol::encoded_size(m); size && *size >= kFragmentFrom) {
      bulk_out_ = BulkMessage{{}, std::move(m), *size, 0, true};
      return;
    }
    auto encoded = encode_or_drop(m);
    if (!encoded) return;
    Bytes frame;
    frame.reserve(3 + encoded->size());
    frame.push_back(static_cast<std::uint8_t>(FrameKind::batch));
    append_be16(frame, encoded->size());
    frame.insert(frame.end(), encoded->begin(), encoded->end());
    bulk_out_ = BulkMessage{std::move(frame), {}, 0, 0, false};
  }

  asio::awaitable<Result<void>> write_bulk_frame() {
    if (!bulk_out_->fragmented) {
      Bytes frame = std::move(bulk_out_->bytes);
      bulk_out_.reset();
      co_return co_await write(frame);
    }
    const std::size_t n = std::min(kFragmentPiece, bulk_out_->size - bulk_out_->sent);
    const bool last = bulk_out_->sent + n == bulk_out_->size;
    piece_.resize(1 + n);
    piece_[0] = static_cast<std::uint8_t>(last ? FrameKind::last_fragment : FrameKind::fragment);
    protocol::encode_part(bulk_out_->message, bulk_out_->sent, std::span(piece_).subspan(1));
    bulk_out_->sent += n;
    if (last) bulk_out_.reset();
    co_return co_await write(piece_);
  }

  // Writes the rest of a bulk message whose fragments have begun.
  asio::awaitable<Result<void>> finish_bulk_message() {
    while (bulk_out_ && bulk_out_->fragmented && bulk_out_->sent > 0)
      if (auto r = co_await write_bulk_frame(); !r) co_return r;
    co_return Result<void>{};
  }

  // The bulk message being written: a ready batch frame, or a message, its encoded size and how
  // much of it has gone in fragments.
  struct BulkMessage {
    Bytes bytes;
    WireMsg message;
    std::size_t size = 0;
    std::size_t sent = 0;
    bool fragmented = false;
  };

  std::shared_ptr<SessionLink> link_;
  Receiver<WireMsg> ordinary_;
  Receiver<WireMsg> bulk_;
  std::vector<WireMsg> pending_;
  Bytes batch_;
  std::optional<BulkMessage> bulk_out_;  // one bulk message at a time
  Bytes piece_;                          // the fragment being written
  Bytes frame_;
  std::uint64_t nonce_ = 0;
};

class Reader {
 public:
  explicit Reader(std::shared_ptr<SessionLink> link)
      : link_(std::move(link)),
        in_(2 * (2 + kMaxFrame)),
        plaintext_(kMaxFrame),
        frame_started_(std::chrono::steady_clock::now()) {}

  // The reason the session ended, or none when the engine stopped listening.
  asio::awaitable<std::optional<std::string>> run() {
    for (;;) {
      frame_started_ = std::chrono::steady_clock::now();
      if (auto failed = co_await fill(2)) co_return failed;
      const std::size_t n = std::size_t{in_[begin_]} << 8 | in_[begin_ + 1];
      if (auto failed = co_await fill(2 + n)) co_return failed;
      link_->counters->received.fetch_add(n + 2, std::memory_order_relaxed);
      const std::span<const std::uint8_t> ciphertext(in_.data() + begin_ + 2, n);
      begin_ += 2 + n;
      auto len = crypto::decrypt(link_->keys.receive, nonce_++, ciphertext, plaintext_);
      if (!len) co_return "decryption failed";
      if (auto fault = frames_.start(std::span<const std::uint8_t>(plaintext_.data(), *len),
                                     link_->control->max_message.load(std::memory_order_relaxed)))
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
    BacklogShare share(backlog_, encoded.size() + kBacklogItemWeight);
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
  Bytes plaintext_;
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
  Writer writer(std::move(link), std::move(ordinary), std::move(bulk));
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
  if (!control_ || control_->abandoned.load(std::memory_order_relaxed)) return false;
  const auto queued = control_->queued_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (queued <= kMaxQueuedBytes) return true;
  if (control_->abandoned.exchange(true)) return false;
  log::debug(kLogTarget, "closing session {}: the peer is not reading ({} bytes waiting)", control_->id, queued);
  stop_tasks(control_, "peer is not reading");
  return false;
}

std::uint64_t SessionTasks::queued_bytes() const { return control_ ? control_->queued_bytes.load() : 0; }
std::uint64_t SessionTasks::backlog() const { return control_ ? control_->backlog->weight() : 0; }

SessionHandle start_session(Connection connection, std::uint64_t session_id, std::chrono::milliseconds frame_timeout,
                            UnboundedSender<SessionEvent> events, std::shared_ptr<ByteCounters> counters,
                            std::size_t max_message) {
  auto strand = asio::make_strand(connection.stream.get_executor());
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

bool session_send(const SessionHandle& session, WireMsg message) {
  if (!is_bulk(message)) {
    return session.tasks.admit_queued(queued_weight(message)) && session.ordinary.push(std::move(message));
  }
  const TrySend sent = session.bulk.try_send(std::move(message));
  if (sent == TrySend::sent) return true;
  if (!log::enabled(log::Level::debug, kLogTarget)) return false;
  // Kind and size only: the content may be clipboard data or file contents.
  auto size = protocol::encoded_size(message);
  log::debug(kLogTarget, "bulk queue full, dropping message: {} ({}, {})",
             sent == TrySend::full ? "no available capacity" : "channel closed", protocol::msg_kind(message),
             size ? fmt::format("{} bytes", *size) : fmt::format("over {} bytes", protocol::kMaxMessageSize));
  return false;
}

}  // namespace quolla::net
