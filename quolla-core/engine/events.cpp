// Handlers of what the engine's tasks, the sessions and the hooks report.
#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {

void handle_event(Engine&, EngineEvent) {
  // Connections, resolved addresses, beacons and clipboard changes are taken up by the peer
  // registry, pairing and clipboard sync; until those exist an event is dropped here, which
  // closes any connection it carries.
}

void handle_session_message(Engine&, net::SessionEvent) {}

void handle_hook_event(Engine& e, platform::HookEvent event) {
  if (std::holds_alternative<platform::hook::Running>(event)) {
    e.capture_state = CaptureState::running;
    e.capture_detail.reset();
    e.dirty = true;
  } else if (auto* failed = std::get_if<platform::hook::Failed>(&event)) {
    e.capture_state = CaptureState::failed;
    e.capture_detail = std::move(failed->message);
    e.dirty = true;
  }
}

void tick(Engine& e) {
  ++e.ticks;
  if (e.ticks % 20 != 0) return;
  // Statistics, about once a second.
  auto now = e.clock->now();
  e.stats.events_per_sec = std::exchange(e.events_count, 0);
  e.stats.bytes_sent = e.byte_counters->sent.load();
  e.stats.bytes_received = e.byte_counters->received.load();
  e.stats.uptime_secs =
      now > e.started ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - e.started).count()) : 0;
  if (e.settings.advanced.show_stats) e.dirty = true;
}

}  // namespace quolla::engine
