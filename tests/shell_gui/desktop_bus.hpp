#pragma once
// The private session bus as a desktop would use it: the tray menu that the tray icon exports
// (read and clicked as a tray host does), a tray host to register tray icons with, and a
// notification server that records what it is asked to show.
#include <gio/gio.h>

#include <functional>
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

// One object on the session bus under a well-known name, answering its method calls on a thread
// of its own; the name goes with it.
class BusService {
 public:
  using Handler = std::function<void(const std::string& method, GVariant* params, GDBusMethodInvocation*)>;
  // interface_xml: the introspection of the object's one interface. Throws when the name cannot be had.
  BusService(const char* name, const char* path, const char* interface_xml, Handler handler);
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

 private:
  Handler handler_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

// A notification server on the session bus.
class NotificationServer {
 public:
  struct Shown {
    std::string summary;
    std::string body;
  };
  NotificationServer();
  std::vector<Shown> shown();

 private:
  void on_call(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation);
  std::mutex mutex_;
  std::vector<Shown> shown_;
  BusService service_;  // last: it answers once the rest is there
};

// A tray host as a desktop with a tray runs it: the StatusNotifierWatcher that tray icons register
// with. While there is none, the program has no tray to go to.
class TrayHost {
 public:
  TrayHost();
  // The bus names of the tray icons registered so far.
  std::vector<std::string> registered();

 private:
  std::mutex mutex_;
  std::vector<std::string> registered_;
  BusService service_;
};

}  // namespace quolla::test
