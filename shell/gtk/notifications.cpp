#include "shell/gtk/notifications.hpp"

#include <libnotify/notify.h>

namespace quolla::gtk {

void show_notification(const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init("Quolla")) return;
  NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  notify_notification_show(n, nullptr);
  g_object_unref(n);
}

}  // namespace quolla::gtk
