#include "shell/app/log_format.hpp"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "quolla-core/sys/system.hpp"

namespace quolla::app {
namespace {

struct LevelLook {
  const char* name;
  const char* colour;
};

LevelLook look(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return {"TRACE", "\x1b[35m"};
    case spdlog::level::debug: return {"DEBUG", "\x1b[34m"};
    case spdlog::level::info: return {" INFO", "\x1b[32m"};
    case spdlog::level::warn: return {" WARN", "\x1b[33m"};
    default: return {"ERROR", "\x1b[31m"};
  }
}

}  // namespace

void LineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  using namespace std::chrono;
  auto since = msg.time.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  auto micros = duration_cast<microseconds>(since - secs).count();
  std::time_t t = secs.count();
  std::tm tm{};
  gmtime_r(&t, &tm);
  auto [name, colour] = look(msg.level);
  auto out = std::back_inserter(dest);
  fmt::format_to(out, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                 tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
  if (colour_) fmt::format_to(out, "{}{}\x1b[0m ", colour, name);
  else fmt::format_to(out, "{} ", name);
  dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
  dest.push_back('\n');
}

bool stderr_colour_wanted() {
  auto v = sys::env("NO_COLOR");
  return !v || v->empty();
}

}  // namespace quolla::app
