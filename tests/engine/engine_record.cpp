/*
 * Builds an engine record with no loop of its own. Its outboxes are queues the record holds, apart
 * from session events, whose receiver is dropped at once, and both its blocking and ordinary work
 * go to one io_context that runs only when settle polls it. Sessions go straight into the
 * registry, and the record keeps their receiving queues by session id so the test can read what
 * the engine queued.
 */
#include "engine/engine_record.hpp"

#include <asio/post.hpp>

#include "quolla-core/engine/transfers.hpp"

namespace quolla::test {

EngineRecord::EngineRecord() {
  e = std::make_unique<engine::Engine>(engine::Outboxes{ui_events.first, events.first,
                                                        net::make_unbounded<net::SessionEvent>().first,
                                                        transfer_events.first},
                                       net::AdvertisementSender(net::Advertisement{}));
  e->data_dir = dir / "data";
  std::filesystem::create_directories(e->data_dir);
  e->clipboard = clip;
  e->platform = platform;
  // Hook events are discarded.
  e->hook_shared = platform::new_hook_shared([](platform::HookEvent) {});
  e->blocking = blocking.get_executor();
  // Blocking and ordinary work share the one context, so nothing the engine posts runs until
  // settle.
  e->executor = blocking.get_executor();
  e->clock = clock;
  e->byte_counters = std::make_shared<net::ByteCounters>();  // the tick's statistics read them
  // A change on the simulated clipboard becomes a ClipboardChanged event on the record's queue,
  // handled at the next settle.
  clip->watch_clipboard([tx = events.first] { (void)tx.push(engine::event::ClipboardChanged{}); });
}

// Destroys the engine in the body, before any member it uses, such as blocking, clip or dir, goes.
EngineRecord::~EngineRecord() { e.reset(); }

std::uint64_t EngineRecord::add_session(const std::string& peer_id, SessionOptions options) {
  auto [ordinary, ordinary_rx] = net::make_unbounded<protocol::WireMsg>();
  // A small bulk_capacity lets a test fill the bulk queue and see the engine hold back.
  auto [bulk, bulk_rx] = net::make_bounded<protocol::WireMsg>(options.bulk_capacity);
  // The id comes from the registry's own counter, so it cannot collide with sessions the engine
  // numbers.
  const std::uint64_t session = e->registry.next_session_id++;
  net::SessionHandle handle{.remote_static = {},
                            .handshake_hash = {},
                            .peer_address = {},
                            .ordinary = std::move(ordinary),
                            .bulk = std::move(bulk),
                            .tasks = net::SessionTasks(nullptr),
                            .session_id = session,
                            .initiator = options.dialed_here};
  e->registry.sessions.emplace(session, engine::SessionEntry{.handle = std::move(handle),
                                                             .peer_id = peer_id,
                                                             .connected_at = clock->now(),
                                                             .trusted_at = clock->now(),
                                                             .trusted = true,
                                                             .hello_seen = options.greeted});
  // Only a greeted session becomes the peer's current one; an ungreeted one sits in sessions and
  // cannot be reached through peer_sessions.
  if (options.greeted) e->registry.peer_sessions[peer_id] = session;
  // ordinary_sent, bulk_sent and bulk_of use at(), so an unknown session or a peer without a
  // current session throws.
  queues_.emplace(session, Queues{std::move(ordinary_rx), std::move(bulk_rx)});
  return session;
}

namespace {

// Takes only what is queued now, without waiting; an empty queue gives an empty vector.
std::vector<protocol::WireMsg> drain(net::Receiver<protocol::WireMsg>& queue) {
  std::vector<protocol::WireMsg> out;
  while (auto m = queue.try_receive()) out.push_back(std::move(*m));
  return out;
}

}  // namespace

std::vector<protocol::WireMsg> EngineRecord::ordinary_sent(std::uint64_t session_id) {
  return drain(queues_.at(session_id).ordinary);
}

std::vector<protocol::WireMsg> EngineRecord::bulk_sent(std::uint64_t session_id) {
  return drain(queues_.at(session_id).bulk);
}

net::Receiver<protocol::WireMsg>& EngineRecord::bulk_of(const std::string& peer_id) {
  return queues_.at(e->registry.peer_sessions.at(peer_id)).bulk;
}

void EngineRecord::settle() {
  for (;;) {
    // Once poll runs out of work the context is stopped, and without restart a later poll would
    // run nothing.
    blocking.restart();
    const auto ran = blocking.poll();
    bool handled = false;
    while (auto ev = events.second.try_receive()) {
      engine::handle_event(*e, std::move(*ev));
      handled = true;
    }
    while (auto ev = transfer_events.second.try_receive()) {
      engine::on_worker_event(*e, std::move(*ev));
      handled = true;
    }
    // Handling an event may post more blocking work, such as a clipboard read whose report comes
    // back as an event, so passes repeat until one runs no handler and handles no event.
    if (ran == 0 && !handled) return;
  }
}

}  // namespace quolla::test
