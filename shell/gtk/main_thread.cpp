#include "shell/gtk/main_thread.hpp"

#include <deque>
#include <mutex>

#include <glib.h>

namespace quolla::gtk {
namespace {

// The work handed over, in the order it came. One idle source on the default context takes it
// from the front, one piece per turn of the loop, so the order never rests on how GLib orders
// sources of one priority.
struct Handover {
  std::mutex lock;
  std::deque<std::function<void()>> waiting;
  bool source_attached = false;
};

// Never destroyed: work still waiting when the process ends is neither run nor torn down after
// the toolkit.
Handover& handover() {
  static auto* h = new Handover;
  return *h;
}

gboolean run_next(gpointer) {
  auto& h = handover();
  std::function<void()> next;
  bool more = false;
  {
    std::lock_guard lock(h.lock);
    if (!h.waiting.empty()) {
      next = std::move(h.waiting.front());
      h.waiting.pop_front();
    }
    more = !h.waiting.empty();
    // Work handed over from here on attaches a new source, which runs after this piece.
    if (!more) h.source_attached = false;
  }
  if (next) next();
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

void on_main_thread(std::function<void()> f) {
  auto& h = handover();
  {
    std::lock_guard lock(h.lock);
    h.waiting.push_back(std::move(f));
    if (h.source_attached) return;
    h.source_attached = true;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run_next, nullptr, nullptr);
}

void drop_main_thread_work() {
  std::deque<std::function<void()>> dropped;
  auto& h = handover();
  std::lock_guard lock(h.lock);
  dropped.swap(h.waiting);
}

}  // namespace quolla::gtk
