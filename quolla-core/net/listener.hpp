#pragma once
// Where sessions come in: the listening socket near the configured port, and the accept loop
// that runs each newcomer's handshake in its own task, a bounded number at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>

#include "quolla-core/net/conn_event.hpp"
#include "quolla-core/net/connection.hpp"
#include "quolla-core/net/handshake_door.hpp"
#include "quolla-core/result.hpp"

namespace quolla::net {

inline constexpr std::string_view kListenerLog = "quolla_core::net::listener";

// Listens on the first free one of `first` and the nine ports after it (saturating at the top
// of the range), or on the system's choice when `first` is 0. Each taken port is logged.
Result<asio::ip::tcp::acceptor> bind_listener(const asio::any_io_executor& executor,
                                              const asio::ip::address_v4& address, std::uint16_t first);

// Accepts session connections until the listener is closed; each handshake runs in its own task
// with the identity current at its accept, and reports to `events`. Newcomers pass the
// HandshakeDoor; those it turns away or evicts are closed with a DEBUG line.
asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor listener, std::function<IdentityRef()> identity,
                                  ConnEventSink events);

}  // namespace quolla::net
