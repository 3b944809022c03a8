/*
 * Sends one desktop notification over the session bus. It first asks the notification server for
 * its capabilities, escapes the body as markup only when the server reads markup, then calls
 * Notify and drops the reply. Each bus call is synchronous and honours the caller's cancellable.
 */
#include "shell/gtk/notifications.hpp"

namespace quolla::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 5000;

GVariant* call(GDBusConnection* bus, const char* method, GVariant* args, const char* reply, GCancellable* cancel) {
  return g_dbus_connection_call_sync(bus, kService, kPath, kService, method, args, G_VARIANT_TYPE(reply),
                                     G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, cancel, nullptr);
}

// A server that reads markup in bodies would otherwise take a peer's name like "<b>x</b>" or
// "<a href=…>" as formatting or a link.
bool server_reads_body_markup(GDBusConnection* bus, GCancellable* cancel) {
  GVariant* caps = call(bus, "GetCapabilities", nullptr, "(as)", cancel);
  // A failed or cancelled query counts as no markup, so the body goes unescaped.
  if (!caps) return false;
  bool markup = false;
  GVariantIter* it = nullptr;
  const char* cap = nullptr;
  g_variant_get(caps, "(as)", &it);
  while (g_variant_iter_next(it, "&s", &cap))
    if (g_strcmp0(cap, "body-markup") == 0) markup = true;
  g_variant_iter_free(it);
  g_variant_unref(caps);
  return markup;
}

}  // namespace

void show_notification(const std::string& title, const std::string& body, GCancellable* cancel) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, nullptr);
  if (!bus) return;
  gchar* text = server_reads_body_markup(bus, cancel) ? g_markup_escape_text(body.c_str(), -1) : g_strdup(body.c_str());
  // Notify's arguments are the app name, replaces-id 0 (a new notification), no icon, summary,
  // body, no actions and no hints. The timeout of -1 leaves the duration to the server.
  GVariant* args = g_variant_new("(susss@as@a{sv}i)", "Quolla", 0u, "", title.c_str(), text,
                                 g_variant_new_strv(nullptr, 0), g_variant_new("a{sv}", nullptr), -1);
  g_free(text);
  if (GVariant* id = call(bus, "Notify", args, "(u)", cancel)) g_variant_unref(id);
  g_object_unref(bus);
}

}  // namespace quolla::gtk
