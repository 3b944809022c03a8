// What peers send on their sessions: who may send what, the greeting, screens, the arrangement,
// names, heartbeats and the unpair notice. Everything a peer sends is checked here first.
#include "quolla-core/engine/clip_sync.hpp"
#include "quolla-core/engine/confirmations.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/handover.hpp"
#include "quolla-core/engine/input/input.hpp"
#include "quolla-core/engine/notices.hpp"
#include "quolla-core/engine/pairing_flow.hpp"
#include "quolla-core/engine/peer_text.hpp"
#include "quolla-core/engine/transfers.hpp"
#include "quolla-core/log.hpp"
#include "quolla-core/net/socket_error.hpp"
#include "quolla-core/overloaded.hpp"

namespace quolla::engine {
namespace {

// Bounds on what a peer may hand us; a real computer stays far below them.
constexpr std::size_t kMaxScreens = 16;
constexpr std::size_t kMaxPositions = 256;
constexpr std::size_t kMaxIdLength = 64;

// The screens a peer announced that the geometry and the stored documents can take.
std::vector<Screen> usable_screens(std::vector<Screen> screens) {
  std::erase_if(screens, [](const Screen& s) { return !is_usable_screen(s); });
  if (screens.size() > kMaxScreens) screens.resize(kMaxScreens);
  for (auto& s : screens) {
    s.id = peer_name_text(s.id);
    s.name = peer_name_text(s.name);
  }
  return screens;
}

// A layout from a peer is taken whole or not at all.
bool acceptable_layout(const Layout& l) {
  if (l.positions.size() > kMaxPositions || l.author.size() > kMaxIdLength) return false;
  for (const auto& [id, pos] : l.positions)
    if (id.size() > kMaxIdLength || !is_finite_pos(pos)) return false;
  return true;
}

void hello(Engine& e, std::uint64_t session_id, protocol::Hello h) {
  SessionEntry& s = e.registry.sessions.at(session_id);
  const std::string peer = s.peer_id;
  if (h.id != peer) return drop_session(e, session_id);
  if (h.protocol != protocol::kProtocolVersion) {
    drop_session(e, session_id);
    std::string name = peer_name_text(h.name), version = peer_name_text(h.version);
    post_toast(e, "warn", "Update Quolla on " + name,
               name + " runs Quolla " + version + ", which can't talk to this version.");
    return;
  }
  auto trusted = e.trust.peers.find(peer);
  if (trusted == e.trust.peers.end() || !trusted->second.enabled) return drop_session(e, session_id);
  if (auto current = e.registry.peer_sessions.find(peer);
      current != e.registry.peer_sessions.end() && current->second != session_id) {
    if (auto old = e.registry.sessions.find(current->second); old != e.registry.sessions.end()) {
      if (keeps_current(e, peer, old->second.handle.initiator, s.handle.initiator)) return drop_session(e, session_id);
      // The peer does not go: it moves to this session once its greeting is taken (handover.hpp).
      drop_session(e, old->first);
    }
  }

  auto screens = usable_screens(std::move(h.screens));
  s.hello_seen = true;
  s.screens = screens;
  e.registry.peer_sessions[peer] = session_id;
  e.registry.last_attempts.erase(peer);
  e.registry.reached_self.erase(peer);

  TrustedPeer& t = trusted->second;
  const bool first_hello = !t.version;
  t.name = peer_name_text(h.name);
  t.os = h.os;
  t.version = peer_name_text(h.version);
  t.screens = std::move(screens);
  t.last_address = net::endpoint_text(asio::ip::tcp::endpoint(s.handle.peer_address.address(), h.port));
  note_seen(e, peer);
  save_trust_for_peer(e);

  if (acceptable_layout(h.layout) && is_newer_layout(h.layout, e.layout)) {
    e.layout = std::move(h.layout);
    save_layout_for_peer(e);
  }
  arrange_new_devices(e, ArrangedFor::peer);
  send_on_session(e, session_id, protocol::LayoutUpdate{clone_layout(e.layout)});
  rebuild_world(e);
  session_greeted(e, peer);
  clip_peer_back(e, peer);
  // The greeting that follows a pairing on the same session is told by the pairing's own toast.
  if (first_hello && !s.paired_here)
    post_toast(e, "success", peer_name_text(h.name) + " is connected",
               "Move your cursor across the shared edge to use it.");
  check_settled(e, peer);
  e.dirty = true;
}

void screens(Engine& e, SessionEntry& s, protocol::Screens m) {
  s.screens = usable_screens(std::move(m.screens));
  if (auto t = e.trust.peers.find(s.peer_id); t != e.trust.peers.end()) {
    t->second.screens = s.screens;
    save_trust_for_peer(e);
  }
  arrange_new_devices(e, ArrangedFor::peer);
  rebuild_world(e);
  e.dirty = true;
}

void rename(Engine& e, const SessionEntry& s, const protocol::Rename& m) {
  auto t = e.trust.peers.find(s.peer_id);
  if (t == e.trust.peers.end()) return;
  t->second.name = peer_name_text(m.name);
  save_trust_for_peer(e);
  e.dirty = true;
}

// A Pong to one of this computer's heartbeat Pings is timed on the steady clock from when that
// Ping left; any other is timed by the wall-clock time it carries (none when that lies ahead).
void note_round_trip(Engine& e, SessionEntry& s, const protocol::Pong& m) {
  using std::chrono::microseconds;
  if (auto sent = s.pings.take(m.time_ms)) {
    s.rtt = std::chrono::duration_cast<microseconds>(std::max(e.clock->now() - *sent, net::Clock::Duration::zero()));
  } else {
    const auto now = e.clock->now_ms();
    // Capped well past what the page shows, so that the product cannot overflow.
    const auto ms = now > m.time_ms ? std::min<std::uint64_t>(now - m.time_ms, 1'000'000) : 0;
    s.rtt = microseconds(static_cast<std::int64_t>(ms) * 1000);
  }
  log::trace(kPeersLog, "round trip to {}: {} us", s.peer_id, s.rtt->count());
}

void unpair_notice(Engine& e, const std::string& peer) {
  std::string name = peer_name(e, peer);
  forget_peer(e, peer, false);
  post_toast(e, "info", name + " removed this computer", "Pair again to share with it.");
}

// The messages input sharing takes.
template <class M>
concept InputMessage = std::is_same_v<M, protocol::Enter> || std::is_same_v<M, protocol::Leave> ||
    std::is_same_v<M, protocol::PointerTo> || std::is_same_v<M, protocol::PointerBy> ||
    std::is_same_v<M, protocol::Button> || std::is_same_v<M, protocol::Wheel> || std::is_same_v<M, protocol::Key> ||
    std::is_same_v<M, protocol::TakeBack>;

// A message on the peer's current session, after its Hello.
void execute(Engine& e, std::uint64_t session_id, SessionEntry& s, protocol::WireMsg message) {
  std::visit(Overloaded{
                 [&](protocol::Screens& m) { screens(e, s, std::move(m)); },
                 [&](protocol::LayoutUpdate& m) { apply_remote_layout(e, s.peer_id, std::move(m.layout)); },
                 [&](const protocol::Rename& m) { rename(e, s, m); },
                 [&](const protocol::Ping& m) { answer_ping(e, session_id, s.peer_id, m); },
                 [&](const protocol::Pong& m) {
                   if (!is_confirming(m.time_ms)) return note_round_trip(e, s, m);
                   on_send_confirmed(e, session_id, m.time_ms);
                   clip_confirmed(e, s.peer_id, m.time_ms);
                 },
                 [&](const protocol::UnpairNotice&) { unpair_notice(e, std::string(s.peer_id)); },
                 [&](protocol::ClipContent& m) { apply_remote_clip(e, s.peer_id, std::move(m.items)); },
                 // Taken up before a message gets here.
                 Ignore<protocol::Hello, protocol::Pairing>{},
                 [&]<InputMessage M>(const M& m) { handle_peer_input(e, s.peer_id, m); },
                 [&](protocol::Offer& m) { on_offer(e, s.peer_id, std::move(m)); },
                 [&](const protocol::Answer& m) { on_answer(e, s.peer_id, m); },
                 // Taken up with its backlog share before a message gets here.
                 Ignore<protocol::Chunk>{},
                 [&](const protocol::FilesDone& m) { on_files_done(e, s.peer_id, m); },
                 [&](const protocol::Cancel& m) { on_peer_cancel(e, s.peer_id, m); },
             },
             message);
}

}  // namespace

void apply_remote_layout(Engine& e, const std::string& sender, Layout incoming) {
  if (!acceptable_layout(incoming) || !is_newer_layout(incoming, e.layout)) return;
  e.layout = std::move(incoming);
  // Arranged here, it goes back to the sender too; else the sender has it already.
  if (!arrange_new_devices(e, ArrangedFor::peer)) save_layout_for_peer(e, true, sender);
  rebuild_world(e);
  e.dirty = true;
}

void handle_session_message(Engine& e, net::SessionEvent event) {
  if (auto* closed = std::get_if<net::session_event::Closed>(&event))
    return close_session(e, closed->session_id, std::move(closed->reason));
  auto& delivered = std::get<net::session_event::Message>(event);
  const std::uint64_t session_id = delivered.session_id;
  auto& message = delivered.message;
  auto it = e.registry.sessions.find(session_id);
  if (it == e.registry.sessions.end()) return;
  SessionEntry& s = it->second;
  auto* pairing = std::get_if<protocol::Pairing>(&message);
  if (!s.trusted) {
    if (pairing) return handle_pair_message(e, session_id, std::move(pairing->msg));
    return drop_session(e, session_id);
  }
  if (pairing) {
    if (e.pairing.current && e.pairing.current->session == session_id)
      handle_pair_message(e, session_id, std::move(pairing->msg));
    return;
  }
  if (auto* h = std::get_if<protocol::Hello>(&message)) return hello(e, session_id, std::move(*h));
  auto current = e.registry.peer_sessions.find(s.peer_id);
  if (!s.hello_seen || current == e.registry.peer_sessions.end() || current->second != session_id) return;
  if (auto* chunk = std::get_if<protocol::Chunk>(&message))
    return on_chunk(e, s.peer_id, std::move(*chunk), std::move(delivered.share));
  execute(e, session_id, s, std::move(message));
}

}  // namespace quolla::engine
