#pragma once
// System notifications through the desktop's notification service.
#include <string>

namespace quolla::gtk {

// Shows a notification with a title and a body, both plain text; a failure is dropped.
void show_notification(const std::string& title, const std::string& body);

}  // namespace quolla::gtk
