#pragma once
// The socket calls asio leaves to the system: a discovery socket children do not inherit, and
// keep-alive timing.
#include <chrono>
#include <cstdint>

#include "quolla-core/result.hpp"

namespace quolla::sys {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

// A non-blocking UDP socket over IPv4 that child processes do not inherit.
Result<NativeSocket> open_udp_v4_socket();
void close_socket(NativeSocket socket);

// Turns on keep-alive with this idle time before the first probe and this pause between
// probes; a failure is ignored.
void set_tcp_keepalive(NativeSocket socket, std::chrono::seconds idle, std::chrono::seconds interval);

}  // namespace quolla::sys
