#pragma once
// The log line, the same for the files and standard error: UTC time with six fractional digits,
// the level in five characters, then "target: message". Standard error may colour the level.
#include <memory>

#include <spdlog/formatter.h>

namespace quolla::app {

class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(bool colour) : colour_(colour) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(colour_); }

 private:
  bool colour_;
};

// Colours on standard error unless NO_COLOR is set to something other than the empty text, and
// where it shows them (on Windows once the console's handling of them is on; asked at start).
bool stderr_colour_wanted();

}  // namespace quolla::app
