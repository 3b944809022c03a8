// Input sharing as far as the engine needs it before the edge test and forwarding exist.
#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {

void release_control(Engine& e, const std::string& peer_id) {
  if (e.input.controlled == peer_id) {
    e.input.controlled.reset();
    platform::set_hook_forwarding(*e.hook_shared, false);
    (void)e.out.ui_events.push(ui::Controlling{});
  }
  if (e.input.controller == peer_id) e.input.controller.reset();
}

}  // namespace quolla::engine
