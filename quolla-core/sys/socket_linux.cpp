/*
 * Makes sockets with SOCK_CLOEXEC so that no program started by exec keeps them, and sets options
 * with plain setsockopt. accept_tcp waits through asio but takes each connection with accept4
 * itself, so the listener is put in non-blocking mode first and the new descriptor is handed to
 * asio by assign. The option setters ignore failures.
 */
#include "quolla-core/sys/socket.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace quolla::sys {

std::error_code prepare_to_bind(NativeSocket socket) {
  const int on = 1;
  if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return {errno, std::system_category()};
  return {};
}

Result<NativeSocket> open_udp_v4_socket() {
  // Non-blocking and close-on-exec are set in the same call, so no exec in another thread can
  // catch the descriptor half marked.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
  if (fd < 0) return tl::unexpected(last_os_error());
  return fd;
}

void close_socket(NativeSocket socket) { ::close(socket); }

std::error_code new_tcp_socket(int family, NativeSocket& socket) {
  socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (socket < 0) return {errno, std::system_category()};
  return {};
}

asio::awaitable<std::error_code> accept_tcp(asio::ip::tcp::acceptor& listener, asio::ip::tcp::socket& stream,
                                            asio::ip::tcp::endpoint& peer) {
  // asio accepts with accept(), whose socket children inherit until someone marks it: a program
  // another thread starts in between would hold it. accept4 marks it as it is made.
  std::error_code ec;
  if (!listener.non_blocking()) listener.non_blocking(true, ec);  // a connection may go before it is taken
  if (ec) co_return ec;
  for (;;) {
    co_await listener.async_wait(asio::ip::tcp::acceptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return ec;
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const int fd = ::accept4(listener.native_handle(), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      // Nothing to take after all, or a connection that failed while it waited: wait for the next.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
        continue;
      co_return std::error_code(errno, std::system_category());
    }
    // An address longer than the endpoint can hold cannot be described, so the connection is
    // dropped and the wait goes on.
    if (length > peer.capacity()) {
      ::close(fd);
      continue;
    }
    std::memcpy(peer.data(), &from, length);
    peer.resize(length);
    // The protocol follows the peer's family, so an IPv6 peer gets an IPv6 stream; on failure the
    // descriptor is closed here, since asio never took it.
    stream.assign(peer.protocol(), fd, ec);
    if (ec) ::close(fd);
    co_return ec;
  }
}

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
  // tcpi_rtt is kept in microseconds; a zero is taken as no measurement yet and reported as none.
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_rtt == 0) return std::nullopt;
  return std::chrono::microseconds(info.tcpi_rtt);
}

void set_tcp_receive_buffer(NativeSocket socket, int bytes) {
  (void)setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// The socket then reports writable only while fewer than bytes wait unsent, which is how the cap
// reaches asio's writes.
void set_tcp_unsent_limit(NativeSocket socket, int bytes) {
  (void)setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes);
}

}  // namespace quolla::sys
