/*
 * Moves log lines from any thread to one background thread. push appends to a bounded deque under
 * the mutex and wakes the thread. drain takes the whole queue at once and writes it to the LogFile
 * outside the lock, and stop sets the flag and joins. The thread starts in the constructor, so
 * thread_ is declared after every member drain uses.
 */
#include "shell/app/log_writer.hpp"

namespace quolla::app {

LogWriter::LogWriter(std::unique_ptr<LogFile> file, std::size_t capacity)
    : file_(std::move(file)), capacity_(capacity), thread_([this] { drain(); }) {}

LogWriter::~LogWriter() { stop(); }

bool LogWriter::push(std::string line, std::chrono::system_clock::time_point time) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    queue_.emplace_back(std::move(line), time);
  }
  ready_.notify_one();
  return true;
}

void LogWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_one();
  // A join from the writer thread itself would deadlock, so a stop called there only sets the
  // flag.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void LogWriter::drain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything is out
    // Swapping the whole queue out lets pushers go on while the batch is written; the lock is
    // taken again before the next wait.
    auto batch = std::exchange(queue_, {});
    lock.unlock();
    for (auto& [line, time] : batch) file_->write(line, time);
    lock.lock();
  }
}

void QueuedFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t buf;
  formatter_->format(msg, buf);
  // A dropped line, from a full queue or a stopped writer, is ignored here.
  writer_->push(std::string(buf.data(), buf.size()), msg.time);
}

}  // namespace quolla::app
