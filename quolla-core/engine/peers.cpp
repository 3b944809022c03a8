// The peer registry: reaching a peer, opening connections, ending sessions and forgetting peers.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/engine/clip_sync.hpp"
#include "quolla-core/engine/confirmations.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/handover.hpp"
#include "quolla-core/engine/input/input.hpp"
#include "quolla-core/engine/notices.hpp"
#include "quolla-core/engine/pairing_flow.hpp"
#include "quolla-core/engine/transfers.hpp"
#include "quolla-core/log.hpp"

namespace quolla::engine {

SessionEntry* current_session(Engine& e, const std::string& peer_id) {
  auto it = e.registry.peer_sessions.find(peer_id);
  if (it == e.registry.peer_sessions.end()) return nullptr;
  auto s = e.registry.sessions.find(it->second);
  return s == e.registry.sessions.end() ? nullptr : &s->second;
}

bool send_to_peer(Engine& e, const std::string& peer_id, protocol::WireMsg message) {
  auto* s = current_session(e, peer_id);
  return s && net::session_queue(s->handle, std::move(message), e.registry.unflushed);
}

bool send_confirmed(Engine& e, const std::string& peer_id, protocol::WireMsg message, std::uint64_t ping) {
  auto* s = current_session(e, peer_id);
  return s && net::session_send_confirmed(s->handle, std::move(message), ping);
}

void send_on_session(Engine& e, std::uint64_t session_id, protocol::WireMsg message) {
  if (auto s = e.registry.sessions.find(session_id); s != e.registry.sessions.end())
    net::session_queue(s->second.handle, std::move(message), e.registry.unflushed);
}

void broadcast(Engine& e, const protocol::WireMsg& message, const std::string* except) {
  for (const auto& [peer_id, session_id] : e.registry.peer_sessions) {
    if (except && peer_id == *except) continue;
    if (auto s = e.registry.sessions.find(session_id); s != e.registry.sessions.end())
      net::session_queue(s->second.handle, protocol::clone_msg(message), e.registry.unflushed);
  }
}

std::optional<net::BoundedSender<protocol::WireMsg>> session_by_peer(Engine& e, const std::string& peer_id) {
  if (auto* s = current_session(e, peer_id)) return s->handle.bulk;
  return std::nullopt;
}

void send_hello(Engine& e, std::uint64_t session_id) {
  protocol::Hello hello;
  hello.id = e.own_id;
  hello.name = e.device_name();
  hello.os = e.os;
  hello.version = e.version;
  hello.port = e.port;
  hello.screens = e.local_screens;
  hello.layout = clone_layout(e.layout);
  send_on_session(e, session_id, std::move(hello));
}

void spawn_connect(Engine& e, const asio::ip::tcp::endpoint& address, net::ConnKind kind) {
  if (auto* trusted = std::get_if<net::conn_kind::Trusted>(&kind))
    e.registry.last_attempts[trusted->peer_id] = e.clock->now();
  dial_started(e, kind);
  asio::co_spawn(e.executor,
                 net::connect_task(address, std::move(kind), e.identity->get(), net::sink_into(e.out.engine_events)),
                 asio::detached);
}

void apply_session_limit(Engine& e, std::uint64_t session_id) {
  auto s = e.registry.sessions.find(session_id);
  if (s == e.registry.sessions.end()) return;
  std::chrono::milliseconds timeout;
  if (s->second.trusted) {
    timeout = std::chrono::seconds(e.settings.network.heartbeat_timeout_secs);
  } else {
    // Nobody speaks while a person reads and types the code; the tick ends the session at its
    // limit, so the reader waits a little longer than that.
    bool bound = e.pairing.current && e.pairing.current->session == session_id;
    timeout = (bound ? kBoundPairingLimit : kPairingOnlyLimit) + std::chrono::seconds(5);
  }
  s->second.handle.set_frame_timeout(timeout);
}

namespace {

// A pairing ends with its session, unless it had already succeeded; an error it already holds
// says more than the closing.
void end_bound_pairing(Engine& e, std::uint64_t session_id) {
  const auto& p = e.pairing.current;
  if (!p || p->session != session_id || p->stage == PairingStage::success) return;
  mark_pairing_failed(e, p->error.value_or("The other computer closed the connection."));
}

// When the session was the peer's current one, the peer loses it and was last seen now. Unless it
// moves to another session of its own (handover.hpp), what ran on this one (transfers, control,
// held keys) ends and the peer counts as gone, so that it is dialed again.
void end_current_session(Engine& e, const std::string& peer_id, std::uint64_t session_id) {
  auto p = e.registry.peer_sessions.find(peer_id);
  if (p == e.registry.peer_sessions.end() || p->second != session_id) return next_session_ended(e, peer_id);
  e.registry.peer_sessions.erase(p);
  note_seen(e, peer_id);
  save_trust_for_peer(e);
  if (await_next_session(e, peer_id)) rebuild_world(e);
  else peer_gone(e, peer_id);
  e.dirty = true;
}

// Takes a session out of the registry with what was bound to it; the caller drops the entry,
// which closes the connection.
SessionEntry take_session(Engine& e, std::map<std::uint64_t, SessionEntry>::iterator it) {
  const std::uint64_t session_id = it->first;
  SessionEntry entry = std::move(it->second);
  e.registry.sessions.erase(it);
  end_bound_pairing(e, session_id);
  drop_held_confirmations(e, session_id);
  end_current_session(e, entry.peer_id, session_id);
  check_settled(e, entry.peer_id);
  return entry;
}

}  // namespace

void note_seen(Engine& e, const std::string& peer_id) {
  if (auto t = e.trust.peers.find(peer_id); t != e.trust.peers.end()) t->second.last_seen = e.clock->now_ms();
}

void note_connected_peers_seen(Engine& e) {
  bool any = false;
  for (const auto& [peer_id, session_id] : e.registry.peer_sessions) {
    if (!e.registry.sessions.contains(session_id)) continue;
    note_seen(e, peer_id);
    any = true;
  }
  if (any) save_trust_for_peer(e);
}

void drop_session(Engine& e, std::uint64_t session_id) {
  if (auto s = e.registry.sessions.find(session_id); s != e.registry.sessions.end()) (void)take_session(e, s);
}

std::string peer_name(const Engine& e, const std::string& id) {
  if (auto t = e.trust.peers.find(id); t != e.trust.peers.end()) return t->second.name;
  if (auto n = e.registry.nearby.find(id); n != e.registry.nearby.end()) return n->second.name;
  return "Unknown device";
}

void peer_gone(Engine& e, const std::string& peer_id) {
  bool was_controlled = e.input.controlled == peer_id;
  e.registry.moving.erase(peer_id);
  release_control(e, peer_id);
  clip_session_ended(e, peer_id);
  fail_peer_transfers(e, peer_id);
  rebuild_world(e);
  if (was_controlled)
    post_toast(e, "warn", "Lost connection to " + peer_name(e, peer_id),
               "Your keyboard and mouse are back on this computer.");
}

void close_session(Engine& e, std::uint64_t session_id, std::string reason) {
  auto it = e.registry.sessions.find(session_id);
  if (it == e.registry.sessions.end()) return;
  log::info(kPeersLog, "connection to {} closed: {}", it->second.peer_id, reason);
  (void)take_session(e, it);
  e.dirty = true;
}

namespace {

// Keeps a session alive long enough for its writer to send what was queued last.
asio::awaitable<void> close_after_delay([[maybe_unused]] SessionEntry entry) {
  asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::milliseconds(300));
  co_await wait.async_wait(asio::use_awaitable);
}

}  // namespace

void drop_session_after_send(Engine& e, std::uint64_t session_id) {
  auto s = e.registry.sessions.find(session_id);
  if (s == e.registry.sessions.end()) return;
  asio::co_spawn(e.executor, close_after_delay(take_session(e, s)), asio::detached);
}

void forget_peer(Engine& e, const std::string& peer_id, bool notify) {
  // Every trusted session of the peer hears it, not only the current one: when both computers
  // dialed at once, the other side may be about to keep the session that is not current here.
  std::vector<std::uint64_t> ending;
  for (const auto& [id, s] : e.registry.sessions)
    if (s.trusted && s.peer_id == peer_id) ending.push_back(id);
  if (notify)
    for (auto id : ending) send_on_session(e, id, protocol::UnpairNotice{});
  e.registry.peer_sessions.erase(peer_id);
  e.registry.reached_self.erase(peer_id);
  peer_gone(e, peer_id);
  for (auto id : ending) drop_session_after_send(e, id);
  e.trust.peers.erase(peer_id);
  store_trust(e);
  if (e.layout.positions.erase(peer_id) > 0) {
    raise_rev(e.layout, e.own_id);
    store_layout(e);
    broadcast(e, protocol::LayoutUpdate{clone_layout(e.layout)});
  }
  rebuild_world(e);
  e.dirty = true;
}

}  // namespace quolla::engine
