#pragma once
// System notifications through the desktop's notification service (org.freedesktop.Notifications).
#include <string>

#include <gio/gio.h>

namespace quolla::gtk {

// Shows a notification with a title and a body, both plain text; a failure is dropped. It waits
// for the service, so it runs on a blocking thread; cancelling `cancel` ends the wait.
void show_notification(const std::string& title, const std::string& body, GCancellable* cancel);

}  // namespace quolla::gtk
