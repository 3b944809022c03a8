#pragma once
// The socket calls asio leaves to the system: who may share an address, sockets children do not
// inherit (asio's own open and accept make sockets they do), keep-alive timing and how much a
// stream queues.
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "quolla-core/result.hpp"

namespace quolla::sys {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

// Sets who else may bind the socket's address, before it is bound. On Linux address reuse: a
// restarted program binds its port at once past connections left waiting, and this user's
// programs can share the discovery port. On Windows exclusive use, since address reuse there
// lets any other program bind the same port and take its traffic.
std::error_code prepare_to_bind(NativeSocket socket);

// A non-blocking UDP socket over IPv4 that child processes do not inherit.
Result<NativeSocket> open_udp_v4_socket();
void close_socket(NativeSocket socket);

// A TCP socket of this address family (the system's number) that child processes do not inherit.
std::error_code new_tcp_socket(int family, NativeSocket& socket);

// Opens a listener, or the stream of an outgoing connection, on a socket child processes do not
// inherit, in place of asio's open.
template <class Socket> std::error_code open_tcp(Socket& socket, const asio::ip::tcp& protocol) {
  NativeSocket native{};
  if (auto ec = new_tcp_socket(protocol.family(), native)) return ec;
  std::error_code ec;
  socket.assign(protocol, native, ec);
  if (ec) close_socket(native);
  return ec;
}

// Waits for the next connection on the listener and hands it over in `stream` (not open) with the
// peer's address, on a socket child processes do not inherit. operation_aborted once the listener
// is closed.
asio::awaitable<std::error_code> accept_tcp(asio::ip::tcp::acceptor& listener, asio::ip::tcp::socket& stream,
                                            asio::ip::tcp::endpoint& peer);

// Turns on keep-alive with this idle time before the first probe and this pause between
// probes; a failure is ignored.
void set_tcp_keepalive(NativeSocket socket, std::chrono::seconds idle, std::chrono::seconds interval);

// The round trip the system has measured on a connection so far (its opening gives the first);
// none where the system cannot say.
std::optional<std::chrono::microseconds> tcp_round_trip(NativeSocket socket);
// Fixes the stream's receive buffer at about bytes received and not yet read: the system no
// longer sizes it to the link. A failure is ignored.
void set_tcp_receive_buffer(NativeSocket socket, int bytes);
// Caps what waits in the stream's send buffer written and not yet sent at about bytes, where the
// system can say so. A failure is ignored.
void set_tcp_unsent_limit(NativeSocket socket, int bytes);

}  // namespace quolla::sys
