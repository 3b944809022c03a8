// SIO_TCP_INFO came with Windows 10 1703, which the build does not otherwise require: older
// systems answer it with an error.
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000003

#include "quolla-core/sys/socket.hpp"

// winsock2.h first: the other socket headers build on it.
#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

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

std::error_code new_tcp_socket(int family, NativeSocket& socket) {
  // Overlapped, as the system's completion port (which asio uses) needs.
  socket = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return {WSAGetLastError(), std::system_category()};
  return {};
}

asio::awaitable<std::error_code> accept_tcp(asio::ip::tcp::acceptor& listener, asio::ip::tcp::socket& stream,
                                            asio::ip::tcp::endpoint& peer) {
  std::error_code ec;
  co_await listener.async_accept(stream, peer, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return ec;
  // AcceptEx fills a socket asio made beforehand, one children inherit; it is marked before it is
  // used. Not in one step: a program another thread started in between would get it (the engine
  // program starts none).
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(stream.native_handle())), HANDLE_FLAG_INHERIT,
                            0)) {
    ec = {static_cast<int>(GetLastError()), std::system_category()};
    std::error_code ignored;
    stream.close(ignored);
  }
  co_return ec;
}

void set_tcp_keepalive(NativeSocket socket, std::chrono::seconds idle, std::chrono::seconds interval) {
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(std::chrono::milliseconds(idle).count());
  values.keepaliveinterval = static_cast<ULONG>(std::chrono::milliseconds(interval).count());
  DWORD returned = 0;
  (void)WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
}

std::optional<std::chrono::microseconds> tcp_round_trip(NativeSocket socket) {
  DWORD version = 0;
  TCP_INFO_v0 info{};
  DWORD returned = 0;
  if (WSAIoctl(socket, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned, nullptr, nullptr) != 0 ||
      info.RttUs == 0)
    return std::nullopt;
  return std::chrono::microseconds(info.RttUs);
}

void set_tcp_receive_buffer(NativeSocket socket, int bytes) {
  (void)setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void set_tcp_unsent_limit(NativeSocket /*socket*/, int /*bytes*/) {
  // Windows has no limit on unsent bytes of its own.
}

}  // namespace quolla::sys
