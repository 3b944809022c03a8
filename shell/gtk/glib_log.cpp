/*
 * Sends every GLib structured log record to the program's log: the writer pulls the domain and
 * message fields out of the record, maps GLib's level flags to the program's levels, and writes
 * only what the program's log enables.
 */
#include "shell/gtk/glib_log.hpp"

#include <string>

#include <glib.h>

#include "quolla-core/log.hpp"

namespace quolla::gtk {
namespace {

log::Level to_level(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::info;
  return log::Level::debug;
}

GLogWriterOutput write(GLogLevelFlags flags, const GLogField* fields, gsize n, gpointer) {
  std::string domain = "glib";
  std::string message;
  for (gsize i = 0; i < n; ++i) {
    std::string_view key = fields[i].key;
    // A negative length marks a NUL-terminated string; fields with other values are skipped.
    if (fields[i].length < 0 && fields[i].value) {
      if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
      if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    }
  }
  auto level = to_level(flags);
  if (log::enabled(level, domain)) log::write(level, domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_log() { g_log_set_writer_func(write, nullptr, nullptr); }

}  // namespace quolla::gtk
