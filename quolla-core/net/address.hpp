#pragma once
// The addresses discovery works with: where announcements go, this computer's own addresses,
// and typed addresses turned into socket addresses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/udp.hpp>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/result.hpp"
#include "quolla-core/sys/system.hpp"

namespace quolla::net {

// The outcome of looking up a typed address: the text as given, and the address if one was found.
struct Resolved {
  std::string text;
  std::optional<asio::ip::udp::endpoint> address;
};

// Where announcements go before the manual peers: the limited broadcast address, then each
// IPv4 interface's broadcast address (loopback excluded), each once.
std::vector<asio::ip::address_v4> broadcast_targets(const Result<std::vector<sys::Ipv4Interface>>& interfaces);
std::vector<asio::ip::address_v4> broadcast_targets();

// This computer's own IPv4 addresses for display: no loopback or link-local ones, private
// ranges first, each group in numeric order, no repeats.
std::vector<asio::ip::address_v4> local_addresses(const Result<std::vector<sys::Ipv4Interface>>& interfaces);
std::vector<asio::ip::address_v4> local_addresses();

// An IP address with its port: "192.168.1.20:24727" or "[fe80::1]:24727"; nothing for any other
// text, host names included.
std::optional<asio::ip::udp::endpoint> parse_socket_address(std::string_view text);

// A typed address (host name or IP address, with an optional port) as a socket address. Host
// names are looked up on the blocking executor; only IPv4 answers count.
asio::awaitable<std::optional<asio::ip::udp::endpoint>> resolve_address(std::string text, std::uint16_t default_port,
                                                                        asio::any_io_executor blocking);

// Resolves a typed address and pushes the outcome, found or not, as one event built from
// Resolved. A closed channel drops it.
template <class Event>
asio::awaitable<void> resolve_manual_peer(std::string text, std::uint16_t default_port, asio::any_io_executor blocking,
                                          UnboundedSender<Event> events) {
  auto address = co_await resolve_address(text, default_port, std::move(blocking));
  (void)events.push(Event(Resolved{std::move(text), address}));
}

}  // namespace quolla::net
