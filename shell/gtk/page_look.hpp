#pragma once
// The look the page starts with, as the shell tells it before the page has loaded: dark or light
// by the stored theme, with the desktop's preference for "system", and the page's canvas colour in
// each. The window and the web view paint that colour until the page paints, and the page's first
// paint is told the same, so that a dark page never starts white.
#include <gtk/gtk.h>

#include "quolla-core/config/settings.hpp"

namespace quolla::gtk {

// Whether the desktop asks for dark, read as the web view reads it for the page's
// prefers-color-scheme: the GTK settings' dark preference, else a theme name that ends in dark.
bool desktop_prefers_dark(GtkWidget* widget);
// Whether the page starts dark in this stored theme.
bool page_starts_dark(config::Theme theme, GtkWidget* widget);
// The page's canvas colour (--bg-canvas in ui/page/design/tokens.css), dark or light.
GdkRGBA page_canvas(bool dark);

}  // namespace quolla::gtk
