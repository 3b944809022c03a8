#pragma once
// Opening files, folders and links with the desktop's default handlers, and showing a file
// selected in its folder through the desktop's file manager interface.
#include <string>

#include <gio/gio.h>

#include "quolla-core/result.hpp"

namespace quolla::gtk {

Result<> open_uri(const std::string& uri);
// Opens a file or folder, made absolute against the current folder.
Result<> open_path(const std::string& path);
// Asks the file manager (org.freedesktop.FileManager1) to show the item selected in its folder;
// where no file manager answers, opens the folder that holds it. It waits for the file manager,
// so it runs on a blocking thread; cancelling `cancel` ends the wait and opens nothing.
Result<> reveal_path(const std::string& path, GCancellable* cancel);

}  // namespace quolla::gtk
