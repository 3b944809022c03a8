#pragma once
// The tray icon "quolla", published as a status notifier item on the session bus with its menu
// over dbusmenu: a status line, "Open Quolla", the lock and pause check items and "Quit Quolla".
// A tray host's activation (a left click) goes to the activate handler, menu choices to the menu
// handler with the item's id; the status text, the check marks and the tooltip follow the engine.
// Whether a tray host is there to show the icon (a StatusNotifierWatcher on the bus) goes to the
// host handler, first once the bus has answered and then on every change; the log says once that
// there is none.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <gio/gio.h>

#include "quolla-core/result.hpp"

typedef struct _DbusmenuMenuitem DbusmenuMenuitem;
typedef struct _DbusmenuServer DbusmenuServer;

namespace quolla::gtk {

inline constexpr const char* kTrayId = "quolla";
inline constexpr const char* kTrayItemPath = "/StatusNotifierItem";
inline constexpr const char* kTrayMenuPath = "/StatusNotifierItem/Menu";

class Tray {
 public:
  using MenuHandler = std::function<void(std::string_view item_id)>;
  struct Handlers {
    MenuHandler menu;
    std::function<void()> activate;
    std::function<void(bool present)> host_changed;
  };

  // png: the program's 32 × 32 icon, decoded here and handed to tray hosts as pixels.
  static Result<std::unique_ptr<Tray>> build(std::span<const std::uint8_t> png, Handlers handlers);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // The three changing items; setting a check mark never counts as the user's choice.
  void set_status(const std::string& text);
  void set_locked(bool on);
  void set_paused(bool on);
  void set_tooltip(const std::string& text);

 private:
  Tray() = default;
  GVariant* property(const char* name) const;
  void register_with_host();
  void host_gone();

  Handlers handlers_;
  GDBusConnection* bus_ = nullptr;
  std::string bus_name_;
  guint name_id_ = 0, object_id_ = 0, watch_id_ = 0;
  GVariant* pixmap_ = nullptr;  // a(iiay): ARGB in network byte order
  std::string tooltip_ = "Quolla";
  bool told_no_host_ = false;
  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  DbusmenuMenuitem* status_ = nullptr;
  DbusmenuMenuitem* lock_ = nullptr;
  DbusmenuMenuitem* pause_ = nullptr;
};

}  // namespace quolla::gtk
