#include "shell/gtk/tray.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <libayatana-appindicator/app-indicator.h>

namespace quolla::gtk {
namespace {

// Each item carries its id; the handler is the tray's.
void on_activate(GtkMenuItem* item, gpointer handler) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quolla-id"));
  auto& on_menu = *static_cast<Tray::MenuHandler*>(handler);
  if (id && on_menu) on_menu(id);
}

Result<> write_icon(std::span<const std::uint8_t> png, const std::filesystem::path& path) {
  GInputStream* in = g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_stream(in, nullptr, &error);
  g_object_unref(in);
  if (!image) {
    std::string message = error ? error->message : "the tray icon does not decode";
    if (error) g_error_free(error);
    return fail(message);
  }
  g_object_unref(image);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(last_os_error());
  bool ok = ::write(fd, png.data(), png.size()) == static_cast<ssize_t>(png.size());
  ::close(fd);
  if (!ok) return fail("writing " + path.string());
  return {};
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::build(std::span<const std::uint8_t> png, const std::filesystem::path& icon_folder,
                                          MenuHandler on_menu) {
  const auto icon = icon_folder / "quolla-tray.png";
  if (auto ok = write_icon(png, icon); !ok) return tl::unexpected(ok.error());

  std::unique_ptr<Tray> tray(new Tray());
  tray->on_menu_ = std::move(on_menu);
  tray->menu_ = gtk_menu_new();
  g_object_ref_sink(tray->menu_);
  auto add = [&](GtkWidget* item, const char* id) {
    if (id) {
      g_object_set_data(G_OBJECT(item), "quolla-id", const_cast<char*>(id));
      g_signal_connect(item, "activate", G_CALLBACK(on_activate), &tray->on_menu_);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), item);
    gtk_widget_show(item);
    return item;
  };
  tray->status_ = add(gtk_menu_item_new_with_label("Starting…"), "status");
  gtk_widget_set_sensitive(tray->status_, FALSE);
  add(gtk_separator_menu_item_new(), nullptr);
  GtkWidget* open = add(gtk_menu_item_new_with_label("Open Quolla"), "open");
  tray->lock_ = add(gtk_check_menu_item_new_with_label("Lock Cursor to This Screen"), "lock");
  tray->pause_ = add(gtk_check_menu_item_new_with_label("Pause Sharing"), "pause");
  add(gtk_separator_menu_item_new(), nullptr);
  add(gtk_menu_item_new_with_label("Quit Quolla"), "quit");

  AppIndicator* indicator = app_indicator_new(kTrayId, icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return fail("the tray icon could not be made");
  app_indicator_set_menu(indicator, GTK_MENU(tray->menu_));
  app_indicator_set_title(indicator, "Quolla");
  // Tray hosts that show a window on a click activate this item instead of opening the menu.
  app_indicator_set_secondary_activate_target(indicator, open);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray->indicator_ = G_OBJECT(indicator);
  return tray;
}

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void Tray::set_status(const std::string& text) { gtk_menu_item_set_label(GTK_MENU_ITEM(status_), text.c_str()); }

void Tray::set_locked(bool on) {
  g_signal_handlers_block_by_func(lock_, reinterpret_cast<gpointer>(on_activate), &on_menu_);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(lock_), on);
  g_signal_handlers_unblock_by_func(lock_, reinterpret_cast<gpointer>(on_activate), &on_menu_);
}

void Tray::set_paused(bool on) {
  g_signal_handlers_block_by_func(pause_, reinterpret_cast<gpointer>(on_activate), &on_menu_);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(pause_), on);
  g_signal_handlers_unblock_by_func(pause_, reinterpret_cast<gpointer>(on_activate), &on_menu_);
}

void Tray::set_tooltip(const std::string& text) { app_indicator_set_title(APP_INDICATOR(indicator_), text.c_str()); }

}  // namespace quolla::gtk
