#pragma once
// Socket errors as the user sees them: an operating-system error reads as the system's message
// and its code; asio's own conditions keep asio's text.
#include <string>

#include <asio/error_code.hpp>
#include <asio/ip/tcp.hpp>

#include "quolla-core/result.hpp"

namespace quolla::net {

Error socket_error(const asio::error_code& ec);

// a.b.c.d:port, or [IPv6 address]:port.
std::string endpoint_text(const asio::ip::tcp::endpoint& address);

}  // namespace quolla::net
