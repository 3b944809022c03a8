// The socket calls asio leaves to Windows.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "quolla-core/sys/socket.hpp"

namespace quolla::sys {
namespace {

// Each test runs between WSAStartup for Winsock 2.2, which must succeed, and WSACleanup.
class Sockets : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

// The port is stored without byte-order conversion, so passing 0 lets bind pick a free port.
sockaddr_in loopback(u_short port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = port;
  return at;
}

// For a stream socket and then a datagram socket, prepare_to_bind comes before bind, and a second
// socket that sets SO_REUSEADDR must then fail to bind the same address.
TEST_F(Sockets, NoOtherProgramBindsTheProgramsPort) {
  for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
    const SOCKET ours = socket(AF_INET, type, 0);
    ASSERT_NE(ours, INVALID_SOCKET);
    EXPECT_FALSE(prepare_to_bind(ours));
    sockaddr_in at = loopback(0);
    ASSERT_EQ(bind(ours, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    if (type == SOCK_STREAM) {
      ASSERT_EQ(listen(ours, 1), 0);
    }
    int length = sizeof at;
    // getsockname writes the chosen port back into at, so the second socket targets exactly that
    // port.
    ASSERT_EQ(getsockname(ours, reinterpret_cast<sockaddr*>(&at), &length), 0);

    // Another program asking to reuse the address is refused it.
    const SOCKET other = socket(AF_INET, type, 0);
    const BOOL on = TRUE;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << "socket type " << type;
    closesocket(other);
    closesocket(ours);
  }
}

// The socket must not be inheritable and must not block: with nothing sent, recv fails at once
// with WSAEWOULDBLOCK.
TEST_F(Sockets, DiscoverySocketIsNotInheritedAndNeverWaits) {
  auto s = open_udp_v4_socket();
  ASSERT_TRUE(s) << s.error().message;
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(*s), &flags));
  EXPECT_FALSE(flags & HANDLE_FLAG_INHERIT);
  sockaddr_in at = loopback(0);
  ASSERT_EQ(bind(*s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  char byte;
  EXPECT_EQ(recv(*s, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  close_socket(*s);
}

}  // namespace
}  // namespace quolla::sys
