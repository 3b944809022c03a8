/*
 * Checks that bind_discovery_socket returns a UDP socket that a started program does not inherit,
 * that does not block, that has broadcast and address reuse enabled, and that is bound to the
 * requested address. It also checks that a failed bind comes back as an error value carrying the
 * system's message.
 */
#include <fcntl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>

#include "quolla-core/net/discovery.hpp"

namespace quolla::net {
namespace {

using asio::ip::address_v4;

TEST(DiscoverySocket, IsNotInheritedAllowsBroadcastAndReuse) {
  asio::io_context io;
  // Port 0 lets the system choose a free port, which the second bind below then asks for again.
  auto socket = bind_discovery_socket(io.get_executor(), 0, address_v4::loopback());
  ASSERT_TRUE(socket) << socket.error().message;
  int fd = socket->native_handle();
  // Close-on-exec is a descriptor flag read with F_GETFD, while non-blocking mode is a file status
  // flag read with F_GETFL.
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  asio::socket_base::broadcast broadcast;
  asio::socket_base::reuse_address reuse;
  // get_option fills each option object from the socket's current setting.
  socket->get_option(broadcast);
  socket->get_option(reuse);
  EXPECT_TRUE(broadcast.value());
  EXPECT_TRUE(reuse.value());
  EXPECT_EQ(socket->local_endpoint().address(), address_v4::loopback());

  // A second computer's program on the same machine can share the port.
  auto again = bind_discovery_socket(io.get_executor(), socket->local_endpoint().port(), address_v4::loopback());
  EXPECT_TRUE(again) << again.error().message;
}

TEST(DiscoverySocket, ReportsTheSystemsErrorWhenBindingFails) {
  asio::io_context io;
  // An address that no interface of this machine has (TEST-NET-1).
  auto socket = bind_discovery_socket(io.get_executor(), 0, asio::ip::make_address_v4("192.0.2.1"));
  ASSERT_FALSE(socket);
  // The exact text is compared, so this check depends on the system's wording and number for this
  // error.
  EXPECT_EQ(socket.error().message, "Cannot assign requested address (os error 99)");
}

}  // namespace
}  // namespace quolla::net
