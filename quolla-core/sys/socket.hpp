#pragma once
// The socket calls asio leaves to the system: who may share an address, a discovery socket
// children do not inherit, keep-alive timing and how much a stream queues.
#include <chrono>
#include <cstdint>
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

// Caps what waits in the stream's buffers: at most about receive_buffer bytes received and not
// yet read, and unsent_limit bytes written and not yet sent (where the system can say so). A
// failure is ignored.
void set_tcp_queue_limits(NativeSocket socket, int receive_buffer, int unsent_limit);

}  // namespace quolla::sys
