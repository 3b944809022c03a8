#pragma once
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {

// The receiving ends of the engine's inbox, looked at in this order every time.
struct Inbox {
  net::Receiver<platform::HookEvent> hooks;
  net::Receiver<net::SessionEvent> sessions;
  net::Receiver<EngineCommand> commands;
  net::Receiver<EngineEvent> events;
  net::Receiver<files::WorkerEvent> transfers;
  std::shared_ptr<net::Wakeup> wakeup;  // made by the loop on its own executor
};

inline constexpr auto kPublishInterval = std::chrono::milliseconds(80);
// Session messages handled before commands, events and a due tick get their turn.
inline constexpr std::size_t kSessionBatch = 64;

// The engine task: one item at a time in the fixed order (hook events in a batch, session
// messages, commands, events, transfer workers' reports, the tick last, in a slot where one of
// its duties is due), then a snapshot when something changed and 80 ms have passed since the
// last one. After kSessionBatch session messages in a row the other sources are looked at first
// once. Ends after Shutdown.
asio::awaitable<void> engine_loop(std::unique_ptr<Engine> engine, Inbox inbox);

// Publishes when dirty and the interval has passed since the last snapshot.
void maybe_publish(Engine& e);
// When maybe_publish would publish; none while nothing changed.
std::optional<net::Clock::TimePoint> publish_due(const Engine& e);

}  // namespace quolla::engine
