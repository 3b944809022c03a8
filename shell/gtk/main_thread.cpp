#include "shell/gtk/main_thread.hpp"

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

}  // namespace quolla::gtk
