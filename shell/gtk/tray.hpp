#pragma once
// The tray icon "quolla" with its menu: a status line, "Open Quolla", the lock and pause check
// items and "Quit Quolla". Menu choices go to the handler with the item's id; the status text,
// the check marks and the tooltip follow the engine.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "quolla-core/result.hpp"

namespace quolla::gtk {

inline constexpr const char* kTrayId = "quolla";

class Tray {
 public:
  using MenuHandler = std::function<void(std::string_view item_id)>;

  // png: the program's 32 × 32 icon; it is decoded and kept as a file in icon_folder, where the
  // tray service reads it.
  static Result<std::unique_ptr<Tray>> build(std::span<const std::uint8_t> png,
                                             const std::filesystem::path& icon_folder, MenuHandler on_menu);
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
  GObject* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* lock_ = nullptr;
  GtkWidget* pause_ = nullptr;
  MenuHandler on_menu_;
};

}  // namespace quolla::gtk
