#pragma once
// The socket calls asio leaves to the system: who may share an address, a discovery socket
// children do not inherit, keep-alive timing and how much a stream queues.
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>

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
