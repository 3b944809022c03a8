/*
 * Drives the private session bus from a test: it reads and clicks the tray menu that some program
 * exports over dbusmenu, calls Activate on a published StatusNotifierItem, and hosts its own
 * notification server and StatusNotifierWatcher. Every client request goes through call, which
 * issues an async D-Bus call and runs the main loop until the reply lands, so a program inside
 * this process can still answer. BusService gives each hosted object its own thread, main context
 * and connection. NotificationServer and TrayHost record what callers send under a mutex, because
 * their handlers run on that thread while the test reads from its own.
 */
#include "desktop_bus.hpp"

#include <future>
#include <stdexcept>

#include "gui_helpers.hpp"

namespace quolla::test {
namespace {

// The tray menu is looked for and called only at this path and interface, by menu_owner,
// tray_items and click_tray_item alike.
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// One method call on the session bus; the main loop runs until the answer is in. Null on error.
GVariant* call(const char* dest, const char* path, const char* interface, const char* method, GVariant* params) {
  // This gets a reference to the process's shared session connection; the unref after the wait
  // drops only that reference.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // The callback writes into this frame. The call's own 5000 ms time-out is shorter than the 10 s
  // wait, so the reply or its error normally arrives before the wait ends.
  struct Reply {
    bool done = false;
    GVariant* value = nullptr;
  } reply;
  g_dbus_connection_call(
      bus, dest, path, interface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        // With no GError taken, any failure leaves value null: no such name, unknown method or
        // time-out. That null is what callers test.
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
        r->done = true;
      },
      &reply);
  // Spinning the loop instead of blocking lets this same process dispatch the incoming call when
  // it is the exporter.
  spin_until([&] { return reply.done; }, std::chrono::seconds(10));
  g_object_unref(bus);
  return reply.value;
}

// The unique name that exports the tray menu, found by asking every name on the bus.
std::optional<std::string> menu_owner() {
  GVariant* names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
  if (!names) return std::nullopt;
  std::optional<std::string> owner;
  GVariantIter* it = nullptr;
  const char* name = nullptr;
  // The "&s" strings below borrow from names, so names is freed only after the loop.
  g_variant_get(names, "(as)", &it);
  while (!owner && g_variant_iter_next(it, "&s", &name)) {
    // Only unique names (":1.42") are asked. A connection holding several well-known names is then
    // tried once, and the bus daemon's own name is skipped.
    if (name[0] != ':') continue;
    // The first connection that answers a full GetLayout (parent 0, depth -1, no property filter)
    // is taken. The while condition stops at it.
    if (GVariant* v = call(name, kMenuPath, kMenuInterface, "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)))) {
      owner = name;
      g_variant_unref(v);
    }
  }
  g_variant_iter_free(it);
  g_variant_unref(names);
  return owner;
}

// Walks one (id, properties, children) layout node depth-first and appends nodes in pre-order,
// which is menu order. The root (id 0) is never appended. Example: root 0 with children 1 "Show"
// and 2 "Quit" gives [1, 2].
void collect(GVariant* node, std::vector<TrayItem>& out) {
  int id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  TrayItem item{id, "", std::nullopt};
  const char* label = nullptr;
  if (g_variant_lookup(props, "label", "&s", &label)) item.label = label;
  const char* toggle = nullptr;
  // Only checkmark items get a checked value; others keep nullopt. A toggle-state of 1 means
  // checked, and any other or missing state (it stays 0) gives false.
  if (g_variant_lookup(props, "toggle-type", "&s", &toggle) && std::string(toggle) == "checkmark") {
    int state = 0;
    g_variant_lookup(props, "toggle-state", "i", &state);
    item.checked = state == 1;
  }
  if (id != 0) out.push_back(item);
  GVariantIter it;
  g_variant_iter_init(&it, children);
  // Each child is an "av" element wrapping a node, so it is unwrapped before the recursion.
  while (GVariant* child = g_variant_iter_next_value(&it)) {
    GVariant* inner = g_variant_get_variant(child);
    collect(inner, out);
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
}

}  // namespace

std::vector<TrayItem> tray_items() {
  std::vector<TrayItem> items;
  auto owner = menu_owner();
  if (!owner) return items;
  // The full layout is fetched again here; menu_owner's probe reply was already dropped.
  GVariant* layout = call(owner->c_str(), kMenuPath, kMenuInterface, "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!layout) return items;
  guint revision = 0;
  GVariant* root = nullptr;
  // The layout revision is read only to reach the root node.
  g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
  collect(root, items);
  g_variant_unref(root);
  g_variant_unref(layout);
  return items;
}

std::optional<TrayItem> tray_item(const std::string& label) {
  // The first item in menu order whose label matches exactly is returned, so a later item with the
  // same label is never found.
  for (auto& item : tray_items())
    if (item.label == label) return item;
  return std::nullopt;
}

bool click_tray_item(const std::string& label) {
  auto item = tray_item(label);
  auto owner = menu_owner();
  if (!item || !owner) return false;
  // The Event arguments are the item id, "clicked", an int32 0 as data and timestamp 0.
  GVariant* done = call(owner->c_str(), kMenuPath, kMenuInterface, "Event",
                        g_variant_new("(isvu)", item->id, "clicked", g_variant_new_int32(0), 0u));
  if (done) g_variant_unref(done);
  return done != nullptr;
}

bool activate_tray_icon() {
  GVariant* names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
  if (!names) return false;
  std::optional<std::string> item;
  GVariantIter* it = nullptr;
  const char* name = nullptr;
  g_variant_get(names, "(as)", &it);
  // With no break, the last matching name wins when several programs publish tray icons.
  while (g_variant_iter_next(it, "&s", &name))
    if (std::string_view(name).starts_with("org.kde.StatusNotifierItem-")) item = name;
  g_variant_iter_free(it);
  g_variant_unref(names);
  if (!item) return false;
  GVariant* done = call(item->c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                        g_variant_new("(ii)", 0, 0));
  if (done) g_variant_unref(done);
  return done != nullptr;
}

namespace {

// The notification server's four methods. on_call reads Notify's fourth and fifth in-arguments as
// summary and body.
constexpr const char* kNotificationsXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// Only the two register methods exist. The watcher declares no properties.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  </interface>
</node>)";

}  // namespace

BusService::BusService(const char* name, const char* path, const char* interface_xml, Handler handler)
    : handler_(std::move(handler)) {
  std::promise<bool> ready;
  // The thread uses ready and name only before set_value, and the constructor waits on get, so
  // both outlive every use.
  thread_ = std::thread([this, &ready, name, path, interface_xml] {
    context_ = g_main_context_new();
    // Pushing the context as thread-default puts this connection's method calls onto this thread's
    // loop rather than the test's.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    // A connection of its own, not the shared one, so it can be closed with its name at the end.
    // The two flags make it authenticate and register with the bus, which gives it a unique name.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(g_getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                                  GDBusConnectionFlags(
                                                                      G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                                  nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    // One static vtable serves every service; which object handles a call comes from the user
    // data, this.
    static const GDBusInterfaceVTable vtable{[](GDBusConnection*, const char*, const char*, const char*,
                                                const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                                                gpointer self) {
                                               static_cast<BusService*>(self)->handler_(method, params, invocation);
                                             },
                                             nullptr,
                                             nullptr,
                                             {}};
    // Only the first interface in the XML is registered.
    bool ok = bus && info &&
              g_dbus_connection_register_object(bus, path, info->interfaces[0], &vtable, this, nullptr, nullptr) > 0;
    if (ok) {
      // Flag 4 asks not to queue. If another connection already holds the name, the reply is not 1
      // and construction fails instead of waiting.
      GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                    5000, nullptr, nullptr);
      guint result = 0;
      if (owned) {
        g_variant_get(owned, "(u)", &result);
        g_variant_unref(owned);
      }
      ok = result == 1;  // the primary owner
    }
    // This is set before the loop runs, so the constructor returns while the service answers. On
    // failure the thread skips the loop and cleans up.
    ready.set_value(ok);
    if (ok) g_main_loop_run(loop_);
    if (info) g_dbus_node_info_unref(info);
    // Closing the connection releases the well-known name, so a later service can take it.
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
  });
  // A throwing constructor never runs the destructor, so the loop and context are freed here after
  // the join.
  if (!ready.get_future().get()) {
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    throw std::runtime_error(std::string("the test's ") + name + " could not start");
  }
}

BusService::~BusService() {
  // The quit is queued onto the service's own context; it runs on its thread and ends
  // g_main_loop_run there.
  g_main_context_invoke(
      context_,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // The loop and context are freed only after the join, because the thread uses both until it
  // ends.
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void NotificationServer::on_call(const std::string& m, GVariant* params, GDBusMethodInvocation* invocation) {
  if (m == "GetCapabilities") {
    // "^as" needs a null-terminated array.
    const char* caps[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (m == "Notify") {
    const char* summary = nullptr;
    const char* body = nullptr;
    // "&s" borrows from params. The strings are copied into shown_ under the lock before the call
    // returns.
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    std::lock_guard lock(mutex_);
    shown_.push_back({summary, body});
    // The returned id is the count recorded so far, so the first notification gets 1.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint>(shown_.size())));
  } else if (m == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "quolla", "1", "1.2"));
  } else {
    // Any other method, CloseNotification among them, gets an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// service_ is declared last, so mutex_ and shown_ exist before its thread can call on_call.
// Members are destroyed in reverse order, so the service stops first.
NotificationServer::NotificationServer()
    : service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
               [this](const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
                 on_call(method, params, invocation);
               }) {}

// A copy is taken under the lock, since Notify may append on the service thread at the same time.
std::vector<NotificationServer::Shown> NotificationServer::shown() {
  std::lock_guard lock(mutex_);
  return shown_;
}

TrayHost::TrayHost()
    : service_("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
               [this](const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
                 if (method == "RegisterStatusNotifierItem") {
                   const char* item = nullptr;
                   g_variant_get(params, "(&s)", &item);
                   std::lock_guard lock(mutex_);
                   // Each registration appends, repeats included. RegisterStatusNotifierHost only
                   // gets an empty reply.
                   registered_.emplace_back(item);
                 }
                 g_dbus_method_invocation_return_value(invocation, nullptr);
               }) {}

std::vector<std::string> TrayHost::registered() {
  std::lock_guard lock(mutex_);
  return registered_;
}

}  // namespace quolla::test
