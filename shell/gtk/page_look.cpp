/*
 * Decides whether the page starts dark and gives the matching canvas colour. An explicit dark
 * theme wins, and the system theme follows the desktop, judged by GTK's prefer-dark setting, then
 * a GTK_THEME override, then the theme name's suffix.
 */
#include "shell/gtk/page_look.hpp"

#include <string_view>

namespace quolla::gtk {
namespace {

// --bg-canvas of ui/page/design/tokens.css: #0f0e0d and #ece8e0.
constexpr GdkRGBA kDarkCanvas{0x0f / 255.0, 0x0e / 255.0, 0x0d / 255.0, 1};
constexpr GdkRGBA kLightCanvas{0xec / 255.0, 0xe8 / 255.0, 0xe0 / 255.0, 1};

bool names_dark(std::string_view theme) {
  return theme.ends_with("-dark") || theme.ends_with("-Dark") || theme.ends_with(":dark");
}

}  // namespace

bool desktop_prefers_dark(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  if (prefer_dark) return true;
  // A set GTK_THEME decides alone, even when it names a light theme, so the theme-name setting is
  // not consulted.
  if (const char* forced = g_getenv("GTK_THEME")) return names_dark(forced);
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  const bool dark = name && names_dark(name);
  g_free(name);
  return dark;
}

bool page_starts_dark(config::Theme theme, GtkWidget* widget) {
  return theme == config::Theme::dark || (theme == config::Theme::system && desktop_prefers_dark(widget));
}

GdkRGBA page_canvas(bool dark) { return dark ? kDarkCanvas : kLightCanvas; }

}  // namespace quolla::gtk
