/*
 * Every notice is pushed onto the engine's ui_events queue, and the push result is discarded. A
 * snapshot also clears dirty and stamps last_publish.
 */
#include "quolla-core/engine/notices.hpp"

#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {

void publish_state(Engine& e) {
  // Clearing dirty and stamping the time here restarts the interval that maybe_publish and
  // publish_due measure.
  e.dirty = false;
  e.last_publish = e.clock->now();
  (void)e.out.ui_events.push(ui::State{std::make_shared<const AppState>(build_state(e))});
}

void post_toast(Engine& e, std::string kind, std::string title, std::string body) {
  (void)e.out.ui_events.push(ui::Toast{std::move(title), std::move(body), std::move(kind)});
}

void post_notification(Engine& e, std::string title, std::string body) {
  if (!e.settings.general.notifications) return;
  (void)e.out.ui_events.push(ui::Notify{std::move(title), std::move(body)});
}

void show_window(Engine& e) { (void)e.out.ui_events.push(ui::ShowWindow{}); }

}  // namespace quolla::engine
