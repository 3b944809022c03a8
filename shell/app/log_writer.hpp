#pragma once
// The non-blocking writer in front of the log file: callers queue finished lines (at most
// 128,000; beyond that lines are dropped) and one background thread writes them in order.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <spdlog/sinks/base_sink.h>

#include "shell/app/log_files.hpp"

namespace quolla::app {

inline constexpr std::size_t kLogQueueLines = 128'000;

class LogWriter {
 public:
  LogWriter(std::unique_ptr<LogFile> file, std::size_t capacity = kLogQueueLines);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Never waits for the disk; false when the line was dropped (queue full or writer stopped).
  bool push(std::string line, std::chrono::system_clock::time_point time);
  // Writes out what is queued and ends the thread; later lines are dropped.
  void stop();

 private:
  void drain();

  std::unique_ptr<LogFile> file_;
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<std::string, std::chrono::system_clock::time_point>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// The log pipeline's file output: formats on the caller's thread and queues the line.
class QueuedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit QueuedFileSink(std::shared_ptr<LogWriter> writer) : writer_(std::move(writer)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  std::shared_ptr<LogWriter> writer_;
};

}  // namespace quolla::app
