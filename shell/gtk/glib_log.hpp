#pragma once
// Routes the log messages of GLib, GTK and WebKit (the older plain logging interface beneath
// the program) into the program's pipeline, each under its log domain as its target.
namespace quolla::gtk {

void route_glib_log();

}  // namespace quolla::gtk
