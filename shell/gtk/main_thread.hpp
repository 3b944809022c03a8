#pragma once
// Carrying work onto the window and tray event loop from any thread.
#include <functional>

namespace quolla::gtk {

// Runs f on the main loop's thread: at once when called there, else queued.
void on_main_thread(std::function<void()> f);

}  // namespace quolla::gtk
