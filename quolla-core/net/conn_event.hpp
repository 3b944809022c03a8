#pragma once
// The results of connection attempts, as the engine's event channel carries them.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/net/conn_kind.hpp"

namespace quolla::net {

struct Connection;

struct Connected {
  ConnKind kind;
  std::unique_ptr<Connection> connection;
};

struct ConnectFailed {
  ConnKind kind;
  std::string error;
};

using ConnEvent = std::variant<Connected, ConnectFailed>;

// Where a connection task delivers its result. It never waits; when the receiving side has
// stopped, the event (and any connection in it) is dropped.
using ConnEventSink = std::function<void(ConnEvent)>;

// A sink that pushes into an event queue whose item type can be made from Connected and from
// ConnectFailed (the engine's event).
template <class Event> ConnEventSink sink_into(UnboundedSender<Event> events) {
  return [events = std::move(events)](ConnEvent e) {
    std::visit([&](auto&& v) { (void)events.push(Event(std::move(v))); }, std::move(e));
  };
}

}  // namespace quolla::net
