#include "shell/gtk/main_thread.hpp"

#include <future>

#include <glib.h>

namespace quolla::gtk {

void on_main_thread(std::function<void()> f) {
  auto* boxed = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void on_main_thread_and_wait(std::function<void()> f) {
  if (g_main_context_is_owner(g_main_context_default())) {
    f();
    return;
  }
  std::promise<void> done;
  on_main_thread([&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace quolla::gtk
