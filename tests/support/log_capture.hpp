#pragma once
// Collects the log lines written while it lives: "level target: message" each.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

namespace quolla::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines() const;
  bool contains(const std::string& fragment) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace quolla::test
