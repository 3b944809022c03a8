#pragma once
// Confirming Pings: a Ping queued on a session's bulk queue right behind what it confirms (a
// send's FilesDone, a clipboard copy). The writer sends the bulk queue in order and the peer reads
// it so; a Ping on the ordinary queue, as heartbeats go, is written ahead of bulk data and proves
// nothing about it. Its value is drawn at random with the top bit set, which no heartbeat's
// wall-clock value has, so that no Pong but the answer to that Ping confirms what it stands
// behind, and its Pong is never timed as a round trip. Peers need nothing new: every one answers
// Pings. This computer answers one only once the files whose data came before it are in place, so
// that its Pong means they were saved; when their saving failed, the Cancel saying so goes first.
#include <cstdint>
#include <string>

#include "quolla-core/engine/engine.hpp"

namespace quolla::engine {

// A new confirming Ping's value.
std::uint64_t confirming_ping();
bool is_confirming(std::uint64_t ping);

// A Ping from a peer on its current session: a heartbeat's is answered at once, a confirming one
// once every transfer of that peer whose data had all come before it has been saved or has failed.
void answer_ping(Engine& e, std::uint64_t session_id, const std::string& peer_id, const protocol::Ping& ping);
// The peer's FilesDone for an incoming transfer, whose receive worker now saves what it holds.
void saving_started(Engine& e, std::uint64_t local_id, const std::string& peer_id);
// A receive worker has reported its end: the Pings that waited only for it are answered.
void saving_ended(Engine& e, std::uint64_t local_id);
// A session ended: the Pings it held go with it, so that a peer that reconnects again and again
// during one long save cannot pile them up.
void drop_held_confirmations(Engine& e, std::uint64_t session_id);

}  // namespace quolla::engine
