/*
 * Turns each log record into one line. The timestamp is cut to microseconds and split into a UTC
 * date and a time of day. The level name follows, wrapped in ANSI colour codes when colour is on,
 * and then the payload and a newline.
 */
#include "shell/app/log_format.hpp"

#include <chrono>

#include <fmt/format.h>

#include "quolla-core/sys/system.hpp"

namespace quolla::app {
namespace {

struct LevelLook {
  const char* name;
  const char* colour;
};

// Every level other than trace, debug, info and warn, critical and off included, prints as ERROR
// in red; each name is padded to five characters.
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
  // Truncating before the split keeps the subseconds at six digits: 12:00:01.2345678 prints as
  // 12:00:01.234567.
  const auto time = floor<microseconds>(msg.time);
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  auto [name, colour] = look(msg.level);
  auto out = std::back_inserter(dest);
  fmt::format_to(out, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z ", static_cast<int>(date.year()),
                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                 clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
  // The reset code follows the name, so only the level is coloured.
  if (colour_) fmt::format_to(out, "{}{}\x1b[0m ", colour, name);
  else fmt::format_to(out, "{} ", name);
  dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
  dest.push_back('\n');
}

bool stderr_colour_wanted() {
  auto v = sys::env("NO_COLOR");
  // An empty NO_COLOR counts as unset.
  return (!v || v->empty()) && sys::stderr_shows_colour();
}

}  // namespace quolla::app
