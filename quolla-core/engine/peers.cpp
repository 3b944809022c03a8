// Reaching peers: the current session of a peer, and every peer at once.
#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {

SessionEntry* current_session(Engine& e, const std::string& peer_id) {
  auto it = e.peer_sessions.find(peer_id);
  if (it == e.peer_sessions.end()) return nullptr;
  auto s = e.sessions.find(it->second);
  return s == e.sessions.end() ? nullptr : &s->second;
}

void send_to_peer(Engine& e, const std::string& peer_id, protocol::WireMsg message) {
  if (auto* s = current_session(e, peer_id)) net::session_send(s->handle, std::move(message));
}

void broadcast(Engine& e, const protocol::WireMsg& message) {
  for (const auto& [peer_id, session_id] : e.peer_sessions) {
    if (auto s = e.sessions.find(session_id); s != e.sessions.end())
      net::session_send(s->second.handle, protocol::clone_msg(message));
  }
}

}  // namespace quolla::engine
