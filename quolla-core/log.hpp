#pragma once
// Logging with targets (module paths such as "quolla_core::config") and a filter that can be
// replaced while the program runs. The sinks are spdlog's; the shell adds the daily files.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/sink.h>

namespace quolla::log {

enum class Level { error, warn, info, debug, trace };

// Replaces the filter. Directives are comma separated: a bare level sets the default, and
// "target=level" sets the level for every target that begins with that text ("quolla" covers
// "quolla_app" and "quolla_core::net"); the longest matching directive wins.
// An unknown level word is ignored.
void set_filter(std::string_view directives);
bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);
void add_sink(spdlog::sink_ptr sink);
void remove_sink(const spdlog::sink_ptr& sink);
// Replaces every output, the plain standard-error one the core starts with included. Each line
// reaches a sink as "target: message"; the sink's formatter adds the time and the level.
void set_sinks(std::vector<spdlog::sink_ptr> sinks);

template <class... A> void emit(Level level, std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(level, target)) write(level, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A> void error(std::string_view t, fmt::format_string<A...> f, A&&... a) {
  emit(Level::error, t, f, std::forward<A>(a)...);
}
template <class... A> void warn(std::string_view t, fmt::format_string<A...> f, A&&... a) {
  emit(Level::warn, t, f, std::forward<A>(a)...);
}
template <class... A> void info(std::string_view t, fmt::format_string<A...> f, A&&... a) {
  emit(Level::info, t, f, std::forward<A>(a)...);
}
template <class... A> void debug(std::string_view t, fmt::format_string<A...> f, A&&... a) {
  emit(Level::debug, t, f, std::forward<A>(a)...);
}
template <class... A> void trace(std::string_view t, fmt::format_string<A...> f, A&&... a) {
  emit(Level::trace, t, f, std::forward<A>(a)...);
}

}  // namespace quolla::log
