/*
 * Sends each file entry of a job as paced Chunk messages on the bulk queue, in entry order, then
 * FilesDone and a Ping, pushing Progress and a final Done or stop event to the engine. A send
 * failure, a read error or a cancel ends the run with an error.
 */
#include "quolla-core/files/send_worker.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quolla-core/files/pacer.hpp"
#include "quolla-core/sys/dir_fd.hpp"
#include "quolla-core/sys/path_text.hpp"

namespace quolla::files {

namespace {

using protocol::WireMsg;

// A bulk queue that refuses the message means the session is gone; the refused message is dropped.
asio::awaitable<Result<void>> send_bulk(const net::BoundedSender<WireMsg>& bulk, WireMsg message) {
  auto sent = co_await bulk.send(std::move(message));
  if (!sent) co_return tl::unexpected(lost_connection_error(std::move(sent.error())));
  co_return Result<void>{};
}

class Sender {
 public:
  explicit Sender(SendJob& job)
      : job_(job), clock_(*job.clock), pacer_(job.limit_mbps, clock_.now()), last_progress_(clock_.now()) {}

  asio::awaitable<Result<void>> run() {
    for (std::size_t i = 0; i < job_.files.size(); ++i) {
      // Folder entries carry no data; the index sent is still the entry's place in files.
      if (job_.files[i].is_dir) continue;
      auto sent = co_await send_file(static_cast<std::uint32_t>(i));
      if (!sent) co_return sent;
    }
    WireMsg done = protocol::FilesDone{job_.id};
    if (auto r = co_await send_bulk(job_.bulk, std::move(done)); !r) co_return r;
    // The session keeps its bulk queue's order: the Pong proves the peer has read all of it.
    WireMsg confirm = protocol::Ping{job_.confirm};
    if (auto r = co_await send_bulk(job_.bulk, std::move(confirm)); !r) co_return r;
    progress(std::nullopt);
    job_.events.push(worker_event::Done{job_.id, {}});
    co_return Result<void>{};
  }

 private:
  asio::awaitable<Result<void>> send_file(std::uint32_t index) {
    const auto& entry = job_.files[index];
    auto file = sys::open_for_reading(job_.sources[index]);
    if (!file) co_return fail(fmt::format("can't open {}", sys::path_utf8(job_.sources[index])));
    progress(entry.path);
    // Reads stop at the announced size, so a file that grew since the offer sends only its first
    // size bytes.
    for (auto remaining = entry.size; remaining > 0;) {
      // The cancel flag is checked once per chunk.
      if (job_.cancel->load()) co_return fail("cancelled");
      // Read straight into the buffer the message will own: the chunk is never copied here.
      protocol::Bytes data(std::min<std::uint64_t>(remaining, kChunkSize));
      auto read = file->read_some(data);
      if (!read) co_return tl::unexpected(read.error());
      // End of file before the announced size: the file shrank.
      if (*read == 0) co_return fail(fmt::format("{} changed while sending", entry.path));
      data.resize(*read);
      remaining -= *read;
      sent_ += *read;
      // The wait counts these bytes before they go, so the chunk leaves no earlier than the rate
      // allows.
      if (auto wait = pacer_.pace(*read, clock_.now()); wait > net::Clock::Duration::zero())
        co_await net::sleep_for(clock_, wait);
      WireMsg chunk = protocol::Chunk{job_.id, index, std::move(data)};
      if (auto r = co_await send_bulk(job_.bulk, std::move(chunk)); !r) co_return r;
      if (clock_.now() - last_progress_ > kProgressInterval) {
        progress(entry.path);
        last_progress_ = clock_.now();
      }
    }
    co_return Result<void>{};
  }

  void progress(std::optional<std::string> file) {
    job_.events.push(worker_event::Progress{std::move(file), job_.id, sent_});
  }

  SendJob& job_;
  net::Clock& clock_;
  Pacer pacer_;
  net::Clock::TimePoint last_progress_;
  std::uint64_t sent_ = 0;
};

}  // namespace

// The message is discarded; only the fact that it could not be sent matters.
Error lost_connection_error(WireMsg) { return Error{"connection lost"}; }

asio::awaitable<void> send_worker(SendJob job) {
  Sender sender(job);
  auto result = co_await sender.run();
  // Success already pushed Done inside run.
  if (result) co_return;
  // Stopped by the engine: what the stop looked like on the way out says nothing.
  job.events.push(stop_event(job.id, job.cancel->load() ? Stop(Stopped{}) : Stop(std::move(result.error()))));
}

}  // namespace quolla::files
