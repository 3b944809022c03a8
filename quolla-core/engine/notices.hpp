#pragma once
// What the engine tells the shell: snapshots for the page, toasts, system notifications and
// asking for the window. A notice that finds the shell gone is dropped.
#include <string>

namespace quolla::engine {

struct Engine;

// Sends a fresh snapshot of the engine and marks it current.
void publish_state(Engine& e);
// kind is "info", "success", "warn" or "error".
void post_toast(Engine& e, std::string kind, std::string title, std::string body);
// Only when the user lets the program notify.
void post_notification(Engine& e, std::string title, std::string body);
void show_window(Engine& e);

}  // namespace quolla::engine
