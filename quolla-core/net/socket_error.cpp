/*
 * Converts asio error codes into the program's Error values and formats endpoints for display.
 * Operating-system codes go through os_error, other categories keep asio's message, and IPv6
 * addresses are bracketed.
 */
#include "quolla-core/net/socket_error.hpp"

#include <fmt/format.h>

namespace quolla::net {

Error socket_error(const asio::error_code& ec) {
  if (ec.category() == asio::system_category()) return os_error(ec.value());
  return Error{ec.message()};
}

std::string endpoint_text(const asio::ip::tcp::endpoint& address) {
  const auto ip = address.address();
  if (ip.is_v6()) return fmt::format("[{}]:{}", ip.to_string(), address.port());
  return fmt::format("{}:{}", ip.to_string(), address.port());
}

}  // namespace quolla::net
