#include "quolla-core/sys/socket.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quolla::sys {

std::error_code prepare_to_bind(NativeSocket socket) {
  const int on = 1;
  if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return {errno, std::system_category()};
  return {};
}

Result<NativeSocket> open_udp_v4_socket() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
  if (fd < 0) return tl::unexpected(last_os_error());
  return fd;
}

void close_socket(NativeSocket socket) { ::close(socket); }

void set_tcp_keepalive(NativeSocket socket, std::chrono::seconds idle, std::chrono::seconds interval) {
  const int on = 1;
  const int idle_secs = static_cast<int>(idle.count());
  const int interval_secs = static_cast<int>(interval.count());
  (void)setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle_secs, sizeof idle_secs);
  (void)setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval_secs, sizeof interval_secs);
}

std::optional<std::chrono::microseconds> tcp_round_trip(NativeSocket socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_rtt == 0) return std::nullopt;
  return std::chrono::microseconds(info.tcpi_rtt);
}

void set_tcp_receive_buffer(NativeSocket socket, int bytes) {
  (void)setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

void set_tcp_unsent_limit(NativeSocket socket, int bytes) {
  (void)setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes);
}

}  // namespace quolla::sys
