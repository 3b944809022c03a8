#include "shell/gtk/notifications.hpp"

#include <libnotify/notify.h>

namespace quolla::gtk {
namespace {

// A server that reads markup in bodies would otherwise take a peer's name like "<b>x</b>" or
// "<a href=…>" as formatting or a link.
bool server_reads_body_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c; c = c->next)
    if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

void show_notification(const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init("Quolla")) return;
  gchar* text = server_reads_body_markup() ? g_markup_escape_text(body.c_str(), -1) : g_strdup(body.c_str());
  NotifyNotification* n = notify_notification_new(title.c_str(), text, nullptr);
  g_free(text);
  notify_notification_show(n, nullptr);
  g_object_unref(n);
}

}  // namespace quolla::gtk
