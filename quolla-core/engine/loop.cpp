#include "quolla-core/engine/loop.hpp"

#include <optional>

#include <asio/this_coro.hpp>

#include "quolla-core/engine/input/input.hpp"
#include "quolla-core/engine/notices.hpp"
#include "quolla-core/engine/transfers.hpp"

namespace quolla::engine {
namespace {

// The clock's wake-up for the next tick, armed again only when that time changes.
struct TickTimer {
  net::Subscription due;
  std::optional<net::Clock::TimePoint> armed_for;

  void arm(Engine& e, Inbox& in, net::Clock::TimePoint tick_at) {
    if (armed_for == tick_at) return;
    due = e.clock->wake_at(tick_at, in.wakeup);
    armed_for = tick_at;
  }
};

// Handles one command; true when it was Shutdown and the loop must end.
bool run_command(Engine& e, EngineCommand command) {
  if (auto* stop = std::get_if<cmd::Shutdown>(&command)) {
    note_connected_peers_seen(e);
    flush_peer_saves(e, true);
    reset_input(e);
    e.registry.unflushed.flush();
    (void)stop->reply_to.try_send(Acknowledged{});
    return true;
  }
  handle_command(e, std::move(command));
  return false;
}

}  // namespace

std::optional<net::Clock::TimePoint> publish_due(const Engine& e) {
  if (!e.dirty) return std::nullopt;
  return e.last_publish + kPublishInterval;
}

void maybe_publish(Engine& e) {
  if (auto due = publish_due(e); due && e.clock->now() >= *due) publish_state(e);
}

asio::awaitable<void> engine_loop(std::unique_ptr<Engine> engine, Inbox in) {
  Engine& e = *engine;
  in.wakeup = std::make_shared<net::Wakeup>(co_await asio::this_coro::executor);
  in.hooks.wake_on_arrival(in.wakeup);
  in.sessions.wake_on_arrival(in.wakeup);
  in.commands.wake_on_arrival(in.wakeup);
  in.events.wake_on_arrival(in.wakeup);
  in.transfers.wake_on_arrival(in.wakeup);
  e.schedule.origin = e.clock->now();
  // Session messages handled in a row; past kSessionBatch the other sources go first once, so
  // that peers sending without pause cannot keep the shell's commands or the tick waiting.
  std::size_t session_run = 0;
  TickTimer tick_timer;
  // Paired computers are dialed at once rather than at the first reconnect tick.
  reconnect_peers(e);
  for (;;) {
    const bool sessions_turn = session_run < kSessionBatch;
    if (auto hook = in.hooks.try_receive()) {
      handle_hook_event(e, std::move(*hook));
      while (auto more = in.hooks.try_receive()) handle_hook_event(e, std::move(*more));
    } else if (auto message = sessions_turn ? in.sessions.try_receive() : std::nullopt) {
      ++session_run;
      handle_session_message(e, std::move(*message));
      maybe_publish(e);
      continue;
    } else if (auto command = in.commands.try_receive()) {
      if (run_command(e, std::move(*command))) co_return;
    } else if (auto event = in.events.try_receive()) {
      handle_event(e, std::move(*event));
    } else if (auto report = in.transfers.try_receive()) {
      on_worker_event(e, std::move(*report));
    } else if (const auto tick_at = next_tick_at(e); e.clock->now() >= tick_at) {
      tick(e);
    } else if (!sessions_turn) {
      session_run = 0;  // nothing else was waiting
      continue;
    } else {
      // One wake-up for every source: each queue pokes it when an item arrives, the clock when
      // the next tick is due. A poke between the last look and the wait is kept by the wake-up.
      // An item may make a duty due sooner: the next pass computes the time again.
      tick_timer.arm(e, in, tick_at);
      // What this turn queued on sessions leaves now, each session's messages in one batch.
      e.registry.unflushed.flush();
      co_await in.wakeup->wait();
      continue;
    }
    session_run = 0;
    maybe_publish(e);
  }
}

}  // namespace quolla::engine
