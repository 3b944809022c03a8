/*
 * Publishes a StatusNotifierItem on the session bus by hand with GDBus, and its menu through a
 * dbusmenu server. build decodes the icon first, then gets the bus, builds the menu, registers the
 * item object, owns a per-process name and last watches for the StatusNotifierWatcher, whose
 * appearance starts registration and whose absence is reported. Method calls and property reads
 * arrive through a static vtable that carries the Tray pointer as user data; menu activations
 * reach handlers_.menu through the "quolla-id" string stored on each item. The destructor checks
 * each resource before releasing it, so a Tray that build left half made is torn down by the same
 * path.
 */
#include "shell/gtk/tray.hpp"

#include <atomic>
#include <utility>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include "quolla-core/log.hpp"
#include "shell/app/logging.hpp"

namespace quolla::gtk {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// The introspection data the item object is registered with; GDBus checks incoming calls and
// property reads against it, so only the properties and methods named here reach the vtable.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The icon as tray hosts take it: one image of ARGB pixels, each in network byte order.
Result<GVariant*> icon_pixmap(std::span<const std::uint8_t> png) {
  GInputStream* in = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GError* error = nullptr;
  GdkPixbuf* decoded = gdk_pixbuf_new_from_stream(in, nullptr, &error);
  g_object_unref(in);
  if (!decoded) {
    std::string message = error ? error->message : "the tray icon does not decode";
    if (error) g_error_free(error);
    return fail(message);
  }
  // Adding alpha gives four bytes per pixel, red, green, blue, alpha, whether or not the PNG had
  // alpha, so the loop below can read p[0] to p[3]; FALSE means no colour is made transparent.
  GdkPixbuf* image = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(decoded);
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guint8* pixels = gdk_pixbuf_read_pixels(image);
  std::vector<guint8> argb;
  argb.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows are addressed by the row stride, which may exceed width times four; each pixel is
      // written as alpha, red, green, blue, which is ARGB in network byte order on any host, so
      // opaque red 255,0,0,255 becomes 255,255,0,0.
      const guint8* p = pixels + y * stride + x * 4;
      argb.insert(argb.end(), {p[3], p[0], p[1], p[2]});
    }
  g_object_unref(image);
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariantBuilder images;
  g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
  g_variant_builder_add(&images, "(ii@ay)", width, height, bytes);
  // The finished array is sunk, so pixmap_ holds one strong reference, which the destructor
  // releases.
  return g_variant_ref_sink(g_variant_builder_end(&images));
}

DbusmenuMenuitem* add_item(DbusmenuMenuitem* root, const char* id, const char* label) {
  DbusmenuMenuitem* item = dbusmenu_menuitem_new();
  if (label) dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, label);
  else dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
  // Only the pointer is stored, so the id must outlive the item, as the string literals in build
  // do; an item without an id, such as a separator, never reaches the menu handler.
  if (id) g_object_set_data(G_OBJECT(item), "quolla-id", const_cast<char*>(id));
  dbusmenu_menuitem_child_append(root, item);
  g_object_unref(item);  // the root holds it
  return item;
}

DbusmenuMenuitem* add_check_item(DbusmenuMenuitem* root, const char* id, const char* label) {
  DbusmenuMenuitem* item = add_item(root, id, label);
  // Items start unchecked; set_checked changes only the shown state and no activation signal, so
  // set_locked and set_paused never call the menu handler.
  dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
  dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                     DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  return item;
}

void set_checked(DbusmenuMenuitem* item, bool on) {
  dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                     on ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                        : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::build(std::span<const std::uint8_t> png, Handlers handlers) {
  auto pixmap = icon_pixmap(png);
  // The icon is decoded before anything else so that a bad icon fails before any bus resource is
  // taken.
  if (!pixmap) return tl::unexpected(pixmap.error());
  std::unique_ptr<Tray> tray(new Tray());
  tray->pixmap_ = *pixmap;
  tray->handlers_ = std::move(handlers);

  GError* error = nullptr;
  tray->bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!tray->bus_) {
    std::string message = std::string("the tray icon could not be made: ") +
                          (error ? error->message : "no session bus");
    if (error) g_error_free(error);
    return fail(message);
  }

  tray->root_ = dbusmenu_menuitem_new();
  // The status line starts with placeholder text and is disabled, so hosts show it as a line that
  // cannot be chosen, whose label set_status rewrites.
  tray->status_ = add_item(tray->root_, "status", "Starting…");
  dbusmenu_menuitem_property_set_bool(tray->status_, DBUSMENU_MENUITEM_PROP_ENABLED, FALSE);
  add_item(tray->root_, nullptr, nullptr);
  add_item(tray->root_, "open", "Open Quolla");
  tray->lock_ = add_check_item(tray->root_, "lock", "Lock Cursor to This Screen");
  tray->pause_ = add_check_item(tray->root_, "pause", "Pause Sharing");
  add_item(tray->root_, nullptr, nullptr);
  add_item(tray->root_, "quit", "Quit Quolla");
  // Every child gets the handler, separators included, which the id check in the lambda filters
  // out; tray.get() as the data is what lets the destructor disconnect these by data.
  for (GList* c = dbusmenu_menuitem_get_children(tray->root_); c; c = c->next)
    g_signal_connect(c->data, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK((+[](DbusmenuMenuitem* item, guint, gpointer self) {
                       const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quolla-id"));
                       auto& menu = static_cast<Tray*>(self)->handlers_.menu;
                       if (id && menu) menu(id);
                     })),
                     tray.get());
  tray->server_ = dbusmenu_server_new(kTrayMenuPath);
  dbusmenu_server_set_root(tray->server_, tray->root_);

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  // The table is static because GDBus keeps using its address for as long as the object is
  // registered; state for each tray comes through the user data.
  static const GDBusInterfaceVTable vtable{
      .method_call =
          [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
             GDBusMethodInvocation* invocation, gpointer self) {
            // A left click: the host asks for the program's main window. The menu comes from the
            // Menu property; a middle click or a scroll does nothing.
            if (g_strcmp0(method, "Activate") == 0) {
              auto& activate = static_cast<Tray*>(self)->handlers_.activate;
              if (activate) activate();
            }
            // Every method call is answered with an empty reply, the ones that do nothing too, so
            // a host never waits for a timeout.
            g_dbus_method_invocation_return_value(invocation, nullptr);
          },
      .get_property = [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                         gpointer self) -> GVariant* { return static_cast<Tray*>(self)->property(name); },
      .set_property = nullptr,
      .padding = {},
  };
  tray->object_id_ = g_dbus_connection_register_object(tray->bus_, kTrayItemPath, node->interfaces[0], &vtable,
                                                       tray.get(), nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!tray->object_id_) {
    std::string message = std::string("the tray icon could not be made: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    return fail(message);
  }
  // The name tray hosts know an item by; each tray of this process gets its own.
  static std::atomic<int> count{0};
  // Example: the second tray built in process 4242 is named org.kde.StatusNotifierItem-4242-2; the
  // atomic counter keeps names distinct even when trays are built from several threads.
  tray->bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
  tray->name_id_ = g_bus_own_name_on_connection(tray->bus_, tray->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                nullptr, nullptr, nullptr, nullptr);
  // Registers with the tray host now and whenever a host (re)starts.
  tray->watch_id_ = g_bus_watch_name_on_connection(
      tray->bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, gpointer self) { static_cast<Tray*>(self)->register_with_host(); },
      +[](GDBusConnection*, const char*, gpointer self) { static_cast<Tray*>(self)->host_gone(); }, tray.get(),
      nullptr);
  // GIO calls one of the two watch handlers once it knows whether the watcher is on the bus, so
  // host_changed gets its first value after build has returned.
  return tray;
}

void Tray::register_with_host() {
  // The call has no reply callback and the default timeout, so a registration the watcher refuses
  // goes unnoticed here.
  g_dbus_connection_call(bus_, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
  // told_no_host_ is never reset, so the message that the icon is back is logged on every
  // appearance after the first loss, while host_gone warns only once.
  if (told_no_host_) log::info(app::kAppTarget, "a tray host appeared: the tray icon is back");
  if (handlers_.host_changed) handlers_.host_changed(true);
}

// Many desktops show no tray without an extension; the user should learn why the window then
// minimizes where it would go to the tray.
void Tray::host_gone() {
  // std::exchange sets the flag and returns its old value, so the warning is logged at most once
  // for each tray.
  if (!std::exchange(told_no_host_, true))
    log::warn(app::kAppTarget,
              "no tray is available (nothing on the session bus shows tray icons): the window minimizes instead of "
              "going to the tray");
  if (handlers_.host_changed) handlers_.host_changed(false);
}

// Each read returns a new floating value for GDBus to take; IconPixmap and ToolTip add a reference
// to the shared pixmap_ rather than building it again, and a name not listed here gives nullptr.
GVariant* Tray::property(const char* name) const {
  std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(kTrayId);
  if (n == "Title") return g_variant_new_string(tooltip_.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconName") return g_variant_new_string("");
  if (n == "IconPixmap") return g_variant_ref(pixmap_);
  // The tooltip struct holds an icon name, pixmaps, a title and a text; the icon name is left
  // empty, with the pixmap given instead, and tooltip_ is the title.
  if (n == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", g_variant_ref(pixmap_), tooltip_.c_str(), "");
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(kTrayMenuPath);
  return nullptr;
}

Tray::~Tray() {
  // The menu handlers are disconnected first so that no activation reaches this Tray while the
  // rest is released; each step checks its id or pointer because build may have returned early.
  if (root_)
    for (GList* c = dbusmenu_menuitem_get_children(root_); c; c = c->next)
      g_signal_handlers_disconnect_by_data(c->data, this);
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (name_id_) g_bus_unown_name(name_id_);
  if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
  if (server_) g_object_unref(server_);
  if (root_) g_object_unref(root_);
  if (bus_) g_object_unref(bus_);
  if (pixmap_) g_variant_unref(pixmap_);
}

void Tray::set_status(const std::string& text) {
  dbusmenu_menuitem_property_set(status_, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
}

void Tray::set_locked(bool on) { set_checked(lock_, on); }

void Tray::set_paused(bool on) { set_checked(pause_, on); }

void Tray::set_tooltip(const std::string& text) {
  // Unchanged text emits nothing; otherwise NewTitle and NewToolTip tell hosts to read Title and
  // ToolTip again, and both come from tooltip_.
  if (text == tooltip_) return;
  tooltip_ = text;
  for (const char* signal : {"NewTitle", "NewToolTip"})
    g_dbus_connection_emit_signal(bus_, nullptr, kTrayItemPath, kItemInterface, signal, nullptr, nullptr);
}

}  // namespace quolla::gtk
