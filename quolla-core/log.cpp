/*
 * Keeps one process-wide logger and filter behind a shared mutex: enabled and write take it
 * shared, while set_filter and the sink functions take it exclusively. The logger itself passes
 * every level, so which lines appear is decided only by enabled, which the emit templates call
 * before formatting anything. The filter starts as warn by default, with info for the quolla and
 * quolla_core targets.
 */
#include "quolla-core/log.hpp"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace quolla::log {
namespace {

struct Directive {
  std::string target;  // empty: the default
  Level level;
};

// Level words match exactly and case-sensitively, so "Info" or "warning" is not a level.
bool parse_level(std::string_view word, Level& out) {
  static constexpr std::pair<std::string_view, Level> names[] = {
      {"error", Level::error}, {"warn", Level::warn},   {"info", Level::info},
      {"debug", Level::debug}, {"trace", Level::trace},
  };
  for (auto [name, level] : names) {
    if (word == name) {
      out = level;
      return true;
    }
  }
  return false;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A directive covers every target that begins with it, so "quolla" covers "quolla_app" and
// "quolla_core::net" alike.
bool covers(std::string_view directive, std::string_view target) { return target.starts_with(directive); }

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::error: return spdlog::level::err;
    case Level::warn: return spdlog::level::warn;
    case Level::info: return spdlog::level::info;
    case Level::debug: return spdlog::level::debug;
    case Level::trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

struct State {
  std::shared_mutex mutex;
  std::vector<Directive> directives{{"", Level::warn}, {"quolla", Level::info}, {"quolla_core", Level::info}};
  std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("quolla", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    l->set_level(spdlog::level::trace);
    // Times are printed in UTC, matching the pattern's trailing Z, and %^ %$ mark the level as
    // spdlog's colour range.
    l->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %v", spdlog::pattern_time_type::utc);
    return l;
  }();
};

State& state() {
  static State s;
  return s;
}

}  // namespace

// Each comma-separated item is trimmed of spaces and tabs: "debug, quolla_core::net = trace"
// yields default debug plus trace for quolla_core::net. Items with an unknown level are dropped,
// so an empty or wholly unknown text leaves no directives and only errors pass.
void set_filter(std::string_view directives) {
  std::vector<Directive> parsed;
  while (!directives.empty()) {
    auto comma = directives.find(',');
    auto item = trim(directives.substr(0, comma));
    directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
    Level level;
    auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (parse_level(item, level)) parsed.push_back({"", level});
    } else if (parse_level(trim(item.substr(eq + 1)), level)) {
      parsed.push_back({std::string(trim(item.substr(0, eq))), level});
    }
  }
  auto& s = state();
  std::unique_lock lock(s.mutex);
  s.directives = std::move(parsed);
}

bool enabled(Level level, std::string_view target) {
  auto& s = state();
  std::shared_lock lock(s.mutex);
  // The most specific (longest) matching directive decides; without one, only errors pass.
  Level limit = Level::error;
  std::size_t best = 0;
  bool found = false;
  for (const auto& d : s.directives) {
    if (!d.target.empty() && !covers(d.target, target)) continue;
    // Using >= lets a later directive of equal length replace an earlier one, so "info,warn" ends
    // at warn.
    if (!found || d.target.size() >= best) {
      limit = d.level;
      best = d.target.size();
      found = true;
    }
  }
  // Levels run from error to trace, so a limit of info admits error, warn and info.
  return level <= limit;
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& s = state();
  std::shared_lock lock(s.mutex);  // sinks may be added or removed meanwhile
  s.logger->log(to_spdlog(level), "{}: {}", target, message);
}

void add_sink(spdlog::sink_ptr sink) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  s.logger->sinks().push_back(std::move(sink));
}

void set_sinks(std::vector<spdlog::sink_ptr> sinks) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  s.logger->sinks() = std::move(sinks);
}

void remove_sink(const spdlog::sink_ptr& sink) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  auto& sinks = s.logger->sinks();
  std::erase(sinks, sink);
}

}  // namespace quolla::log
