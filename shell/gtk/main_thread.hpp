#pragma once
// Carrying work onto the window and tray event loop from any thread.
#include <functional>

namespace quolla::gtk {

// Queues f to run on the thread that runs the default main context (the GTK thread), after
// everything handed over before it, also when called on that thread and also before the loop
// runs: it never runs f at once.
void on_main_thread(std::function<void()> f);

// Drops the work that waits to run, unrun: for the application's end, whose window and tray the
// work would reach.
void drop_main_thread_work();

}  // namespace quolla::gtk
