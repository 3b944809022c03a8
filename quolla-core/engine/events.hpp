#pragma once
// What the engine's own tasks and callbacks report back to it.
#include <memory>
#include <variant>

#include "quolla-core/net/address.hpp"
#include "quolla-core/net/conn_event.hpp"
#include "quolla-core/net/connection.hpp"
#include "quolla-core/net/discovery.hpp"

namespace quolla::engine {

namespace event {
using Connected = net::Connected;
using ConnectFailed = net::ConnectFailed;
using Resolved = net::Resolved;
// A beacon heard on the local network, with the datagram's source.
struct DeviceSeen {
  std::unique_ptr<net::SeenBeacon> seen;
};
// The clipboard watcher noticed a change.
struct ClipboardChanged {};
}  // namespace event

using EngineEvent = std::variant<event::Connected, event::ConnectFailed, event::Resolved, event::DeviceSeen,
                                 event::ClipboardChanged>;

}  // namespace quolla::engine
