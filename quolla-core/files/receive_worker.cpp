#include "quolla-core/files/receive_worker.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quolla-core/files/placement.hpp"

namespace quolla::files {

namespace {

const char* const kTooMuch = "peer sent more data than announced";

// The one file being received.
struct Current {
  std::uint32_t index = 0;
  std::uint64_t written = 0;
  std::optional<Spot> spot;  // none: skipped, its data is counted and dropped
  sys::FileFd file;
  std::string partial;  // empty once moved into place
};

class Receive {
 public:
  Receive(ReceiveJob& job, Placement placement)
      : job_(job),
        files_(job.plan.files),
        placement_(std::move(placement)),
        finished_(files_.size()),
        placed_(files_.size()),
        last_progress_(job.clock->now()) {
    for (const auto& f : files_) expected_ += f.size;
  }

  Result<void> make_folders() {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (!files_[i].is_dir) continue;
      auto top = placement_.make_folder(i);
      if (!top) return tl::unexpected(top.error());
      placed_[i] = std::move(*top);
    }
    return {};
  }

  Result<void> data(std::uint32_t index, const protocol::Bytes& data) {
    if (index >= files_.size() || files_[index].is_dir) return fail("bad file index");
    if (!current_ || current_->index != index) {
      if (current_)
        if (auto r = finish(); !r) return r;
      // Each file's data comes in one run; a file already finished gets no more.
      if (finished_[index]) return fail(kTooMuch);
      if (auto r = open(index); !r) return r;
    }
    auto& cur = *current_;
    cur.written += data.size();
    if (cur.written > files_[index].size) return fail(kTooMuch);
    if (cur.spot)
      if (auto r = cur.file.write_all(data); !r) return r;
    received_ += data.size();
    if (received_ > expected_) return fail(kTooMuch);
    if (job_.clock->now() - last_progress_ > kProgressInterval) {
      job_.events.push(worker_event::Progress{files_[index].path, job_.plan.id, received_});
      last_progress_ = job_.clock->now();
    }
    return {};
  }

  // The top-level paths written, once every file is in place.
  Result<std::vector<std::filesystem::path>> end() {
    if (current_)
      if (auto r = finish(); !r) return tl::unexpected(r.error());
    for (std::uint32_t i = 0; i < files_.size(); ++i) {
      if (files_[i].is_dir || finished_[i]) continue;
      // An empty file has no data to announce it; any other file that got none is missing.
      if (files_[i].size != 0) return fail(fmt::format("{} arrived incomplete", files_[i].path));
      if (auto r = open(i); !r) return tl::unexpected(r.error());
      if (auto r = finish(); !r) return tl::unexpected(r.error());
    }
    job_.events.push(worker_event::Progress{std::nullopt, job_.plan.id, received_});
    std::vector<std::filesystem::path> saved;
    for (const auto& top : placed_)
      if (top && std::find(saved.begin(), saved.end(), *top) == saved.end()) saved.push_back(*top);
    return saved;
  }

  // After a failure: the current file's partial data and the place it held go.
  void abort() {
    if (!current_ || !current_->spot) return;
    auto& cur = *current_;
    (void)cur.file.close();
    if (!cur.partial.empty()) (void)sys::remove_file(*cur.spot->dir, cur.partial);
    if (cur.spot->reserved) (void)sys::remove_file(*cur.spot->dir, cur.spot->name);
    current_.reset();
  }

 private:
  Result<void> open(std::uint32_t index) {
    current_.emplace();
    current_->index = index;
    auto spot = placement_.claim_file(index);
    if (!spot) return tl::unexpected(spot.error());
    current_->spot = std::move(*spot);
    if (!current_->spot) return {};
    const auto& s = *current_->spot;
    // Only a partial file this transfer made is ever removed or replaced: one of that name that
    // is already there (the user's own, an offered entry of that name, a leftover of a run that
    // was stopped) stays, and the next free partial name is used.
    for (std::uint32_t n = 1;; ++n) {
      auto partial = partial_name(s.name, n);
      auto file = sys::create_file(*s.dir, partial);
      if (!file) return tl::unexpected(file.error());
      if (!*file) continue;
      current_->file = std::move(**file);
      current_->partial = std::move(partial);
      return {};
    }
  }

  Result<void> finish() {
    auto& cur = *current_;
    const auto& entry = files_[cur.index];
    if (cur.written != entry.size) return fail(fmt::format("{} arrived incomplete", entry.path));
    if (cur.spot) {
      const auto& s = *cur.spot;
      if (job_.plan.preserve_timestamps && entry.modified > 0) (void)cur.file.set_modified(entry.modified);
      if (auto r = cur.file.sync(); !r) return r;
      if (auto r = cur.file.close(); !r) return r;
      if (s.reserved || s.replace) (void)sys::remove_file(*s.dir, s.name);
      if (auto r = sys::move_no_replace(*s.dir, cur.partial, s.name); !r) {
        cur.spot->reserved = false;  // its place is gone already
        return r;
      }
      placed_[cur.index] = s.top;
    }
    finished_[cur.index] = true;
    current_.reset();
    return {};
  }

  ReceiveJob& job_;
  const std::vector<protocol::OfferFile>& files_;
  Placement placement_;
  std::optional<Current> current_;
  std::vector<bool> finished_;
  std::vector<std::optional<std::filesystem::path>> placed_;  // each entry's top-level path once written
  std::uint64_t expected_ = 0;
  std::uint64_t received_ = 0;
  net::Clock::TimePoint last_progress_;
};

// The paths saved, or how the receive stopped short of that.
asio::awaitable<tl::expected<std::vector<std::filesystem::path>, Stop>> run(ReceiveJob& job) {
  auto placement = Placement::open(job.plan);
  if (!placement) co_return tl::unexpected(placement.error());
  Receive receive(job, std::move(*placement));
  Result<void> result = receive.make_folders();
  while (result) {
    auto item = co_await job.items.receive();
    if (!item || std::holds_alternative<receive_item::Cancel>(*item)) {
      receive.abort();
      co_return tl::unexpected(Stopped{});
    }
    if (auto* data = std::get_if<receive_item::Data>(&*item)) {
      result = receive.data(data->file, data->data);
    } else {
      auto saved = receive.end();
      if (saved) co_return saved;
      result = tl::unexpected(std::move(saved.error()));
    }
  }
  receive.abort();
  co_return tl::unexpected(std::move(result.error()));
}

}  // namespace

asio::awaitable<void> receive_worker(ReceiveJob job) {
  auto saved = co_await run(job);
  if (saved) job.events.push(worker_event::Done{job.plan.id, std::move(*saved)});
  else job.events.push(stop_event(job.plan.id, std::move(saved.error())));
}

}  // namespace quolla::files
