/*
 * Adds a spdlog sink to the program's log for the capture's lifetime and keeps each message as a
 * line of text. spdlog calls sink_it_ with the sink's mutex held, and snapshot takes that same
 * mutex, so lines() returns a copy that never sees a half-added line.
 */
#include "support/log_capture.hpp"

#include "quolla-core/log.hpp"

namespace quolla::test {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<std::string> lines;
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex_);
    return lines;
  }
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines.push_back(std::string(spdlog::level::to_string_view(msg.level).data()) + " " +
                    std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
LogCapture::~LogCapture() { log::remove_sink(sink_); }

std::vector<std::string> LogCapture::lines() const { return sink_->snapshot(); }

bool LogCapture::contains(const std::string& fragment) const {
  for (const auto& l : lines())
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace quolla::test
