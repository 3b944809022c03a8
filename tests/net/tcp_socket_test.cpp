// The session sockets are the program's own: its listener, the connections it accepts and those it
// opens are not inherited by a program it starts.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#endif

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "quolla-core/sys/socket.hpp"

namespace quolla::sys {
namespace {

using asio::ip::tcp;

// True when a started program would inherit the socket. On Windows a failed handle query also
// counts as inherited, so only a readable handle without the inherit flag passes. Elsewhere the
// missing close-on-exec flag decides.
bool inherited(NativeSocket socket) {
#ifdef _WIN32
  DWORD flags = 0;
  return !GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags) || (flags & HANDLE_FLAG_INHERIT);
#else
  return !(fcntl(socket, F_GETFD) & FD_CLOEXEC);
#endif
}

TEST(TcpSockets, ListenerAcceptedAndOutgoingAreNotInherited) {
  asio::io_context io;
  tcp::acceptor listener(io);
  // open_tcp returns an error code, which is empty on success.
  ASSERT_FALSE(open_tcp(listener, tcp::v4()));
  listener.bind({asio::ip::address_v4::loopback(), 0});
  listener.listen();
  tcp::socket outgoing(io);
  ASSERT_FALSE(open_tcp(outgoing, tcp::v4()));
  // The connect is synchronous and finishes against the listen backlog, so the accept below finds
  // a connection already waiting.
  outgoing.connect(listener.local_endpoint());

  tcp::socket accepted(io);
  tcp::endpoint peer;
  // Stays empty if the coroutine never finishes, which the ASSERT_TRUE below catches.
  std::optional<std::error_code> result;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { result = co_await accept_tcp(listener, accepted, peer); }, asio::detached);
  // Returns once the only spawned coroutine has completed.
  io.run();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result) << result->message();
  // accept_tcp fills peer with the connecting side's address, which is the outgoing socket's local
  // endpoint.
  EXPECT_EQ(peer, outgoing.local_endpoint());
  EXPECT_EQ(accepted.remote_endpoint(), outgoing.local_endpoint());
  EXPECT_FALSE(inherited(listener.native_handle()));
  EXPECT_FALSE(inherited(outgoing.native_handle()));
  EXPECT_FALSE(inherited(accepted.native_handle()));
}

}  // namespace
}  // namespace quolla::sys
