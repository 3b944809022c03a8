/*
 * Opens URIs and paths with the desktop's default handler. It reveals a file by asking the file
 * manager over the session bus to show it, and falls back to opening the parent folder. GLib
 * errors that end an operation become failed results carrying their message.
 */
#include "shell/gtk/opener.hpp"

#include <filesystem>

#include <gio/gio.h>

namespace quolla::gtk {
namespace {

Result<> from_gerror(GError* error) {
  if (!error) return {};
  std::string message = error->message;
  g_error_free(error);
  return fail(message);
}

std::string file_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(std::filesystem::absolute(path).c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri;
  g_free(uri);
  g_object_unref(file);
  return out;
}

}  // namespace

Result<> open_uri(const std::string& uri) {
  GError* error = nullptr;
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  return from_gerror(error);
}

Result<> open_path(const std::string& path) { return open_uri(file_uri(path)); }

Result<> reveal_path(const std::string& path, GCancellable* cancel) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, &error);
  if (bus) {
    const char* uris[] = {nullptr, nullptr};
    std::string uri = file_uri(path);
    uris[0] = uri.c_str();
    GVariant* result = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                   "org.freedesktop.FileManager1", "ShowItems",
                                                   g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                   5000, cancel, &error);
    g_object_unref(bus);
    if (result) {
      g_variant_unref(result);
      return {};
    }
  }
  // A cancelled wait returns the cancellation error without the fallback. Any other failure,
  // including no bus or no file manager, opens the parent folder instead.
  if (g_cancellable_is_cancelled(cancel)) return from_gerror(error);
  if (error) g_error_free(error);
  return open_path(std::filesystem::absolute(path).parent_path().string());
}

}  // namespace quolla::gtk
