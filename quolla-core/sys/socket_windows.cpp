#include "quolla-core/sys/socket.hpp"

// winsock2.h first: the other socket headers build on it.
#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>

namespace quolla::sys {

std::error_code prepare_to_bind(NativeSocket socket) {
  const BOOL on = TRUE;
  if (setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0)
    return {WSAGetLastError(), std::system_category()};
  return {};
}

Result<NativeSocket> open_udp_v4_socket() {
  // Overlapped, as the system's completion port (which asio uses) needs.
  const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return tl::unexpected(os_error(WSAGetLastError()));
  u_long non_blocking = 1;
  if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    const int code = WSAGetLastError();
    closesocket(s);
    return tl::unexpected(os_error(code));
  }
  return s;
}

void close_socket(NativeSocket socket) { closesocket(socket); }

void set_tcp_keepalive(NativeSocket socket, std::chrono::seconds idle, std::chrono::seconds interval) {
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(std::chrono::milliseconds(idle).count());
  values.keepaliveinterval = static_cast<ULONG>(std::chrono::milliseconds(interval).count());
  DWORD returned = 0;
  (void)WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
}

void set_tcp_queue_limits(NativeSocket socket, int receive_buffer, int /*unsent_limit*/) {
  // Windows has no limit on unsent bytes of its own; the receive buffer is capped alone.
  (void)setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer), sizeof receive_buffer);
}

}  // namespace quolla::sys
