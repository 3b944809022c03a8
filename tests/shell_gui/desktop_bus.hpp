#pragma once
// The private session bus as a desktop would use it: the tray menu that the tray icon exports
// (read and clicked as a tray host does), and a notification server that records what it is
// asked to show.
#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quolla::test {

struct TrayItem {
  int id = 0;
  std::string label;
  std::optional<bool> checked;  // for check items
};

// The items of the tray menu "quolla" of any program on the bus, in menu order; empty when no
// program exports it. The calls run the main loop while they wait, so the program may be this one.
std::vector<TrayItem> tray_items();
// The item's text, or none.
std::optional<TrayItem> tray_item(const std::string& label);
// Clicks the item with this label as a tray host does; false when there is none.
bool click_tray_item(const std::string& label);
// Calls the tray icon's Activate as a tray host does on a left click; false when no program on
// the bus publishes a tray icon or the call fails.
bool activate_tray_icon();

// A notification server on the session bus, answering on a thread of its own.
class NotificationServer {
 public:
  struct Shown {
    std::string summary;
    std::string body;
  };
  NotificationServer();
  ~NotificationServer();
  std::vector<Shown> shown();

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self);
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Shown> shown_;
};

}  // namespace quolla::test
