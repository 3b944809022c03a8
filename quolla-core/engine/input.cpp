// Input sharing as far as the engine needs it before the edge test and forwarding exist.
#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {

void release_control(Engine& e, const std::string& peer_id) {
  if (e.controlled == peer_id) {
    e.controlled.reset();
    platform::set_hook_forwarding(*e.hook_shared, false);
    (void)e.out.ui_events.push(ui::Controlling{});
  }
  if (e.controller == peer_id) e.controller.reset();
}

}  // namespace quolla::engine
