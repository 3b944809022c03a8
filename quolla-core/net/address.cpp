/*
 * Works out discovery's addresses from the interface list that sys::ipv4_interfaces returns, and
 * turns typed text into UDP endpoints. The forms of broadcast_targets and local_addresses that
 * take that list, or its error, can be given one directly; the forms without parameters read the
 * system's. resolve_address tries a literal socket address, then a bare IP address with the
 * default port, then a host name looked up through lookup_ipv4 on the blocking executor.
 */
#include "quolla-core/net/address.hpp"

#include <algorithm>
#include <charconv>

#include <asio/co_spawn.hpp>
#include <asio/ip/address.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/text.hpp"

namespace quolla::net {

using asio::ip::address_v4;
using asio::ip::udp;

namespace {

std::uint32_t first_octet(std::uint32_t a) { return a >> 24; }

bool is_private(std::uint32_t a) {
  return first_octet(a) == 10 || (a & 0xFFF00000u) == 0xAC100000u || (a & 0xFFFF0000u) == 0xC0A80000u;
}

std::optional<std::uint16_t> parse_port(std::string_view s) {
  unsigned value = 0;
  // At most five characters, all consumed by from_chars, and at most 65535: "24727" passes, while
  // "65536", "+80" and "" do not.
  if (s.empty() || s.size() > 5) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The system resolver, on a blocking worker thread; the first IPv4 answer.
asio::awaitable<std::optional<udp::endpoint>> lookup_ipv4(std::string host, std::string port,
                                                          asio::any_io_executor blocking) {
  auto lookup = [host = std::move(host), port = std::move(port)]() -> asio::awaitable<std::optional<udp::endpoint>> {
    udp::resolver resolver(co_await asio::this_coro::executor);
    asio::error_code ec;
    auto answers = resolver.resolve(host, port, udp::resolver::numeric_service, ec);
    if (ec) co_return std::nullopt;
    for (const auto& answer : answers)
      if (answer.endpoint().address().is_v4()) co_return answer.endpoint();
    co_return std::nullopt;
  };
  // co_spawn runs the lookup on the blocking executor, and this coroutine resumes with its result.
  co_return co_await asio::co_spawn(blocking, std::move(lookup), asio::use_awaitable);
}

}  // namespace

std::optional<udp::endpoint> parse_socket_address(std::string_view s) {
  // The last colon separates the port, so colons inside a bracketed IPv6 address stay with the
  // host.
  auto colon = s.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto port = parse_port(s.substr(colon + 1));
  if (!port) return std::nullopt;
  auto host = s.substr(0, colon);
  asio::error_code ec;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    auto v6 = asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
    if (!ec) return udp::endpoint(v6, *port);
    return std::nullopt;
  }
  auto v4 = asio::ip::make_address_v4(std::string(host), ec);
  if (!ec) return udp::endpoint(v4, *port);
  return std::nullopt;
}

std::vector<address_v4> broadcast_targets(const Result<std::vector<sys::Ipv4Interface>>& interfaces) {
  std::vector<address_v4> out{address_v4::broadcast()};
  if (!interfaces) return out;
  for (const auto& i : *interfaces) {
    if (first_octet(i.address) == 127) continue;
    address_v4 target(i.broadcast ? *i.broadcast : (i.address | ~i.netmask));
    if (std::find(out.begin(), out.end(), target) == out.end()) out.push_back(target);
  }
  return out;
}

std::vector<address_v4> broadcast_targets() { return broadcast_targets(sys::ipv4_interfaces()); }

std::vector<address_v4> local_addresses(const Result<std::vector<sys::Ipv4Interface>>& interfaces) {
  if (!interfaces) return {};
  std::vector<std::uint32_t> kept;
  for (const auto& i : *interfaces) {
    bool link_local = (i.address & 0xFFFF0000u) == 0xA9FE0000u;
    if (first_octet(i.address) != 127 && !link_local) kept.push_back(i.address);
  }
  std::sort(kept.begin(), kept.end(), [](std::uint32_t a, std::uint32_t b) {
    // Sorting on (not private, address) puts private addresses first, each group ascending, and
    // leaves duplicates adjacent for unique.
    return std::pair(!is_private(a), a) < std::pair(!is_private(b), b);
  });
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  std::vector<address_v4> out;
  for (auto a : kept) out.emplace_back(a);
  return out;
}

std::vector<address_v4> local_addresses() { return local_addresses(sys::ipv4_interfaces()); }

asio::awaitable<std::optional<udp::endpoint>> resolve_address(std::string typed, std::uint16_t default_port,
                                                              asio::any_io_executor blocking) {
  std::string t(text::trim(typed));
  if (t.empty()) co_return std::nullopt;
  if (auto literal = parse_socket_address(t)) co_return literal;
  asio::error_code ec;
  auto ip = asio::ip::make_address(t, ec);
  // A bare IP address, unbracketed IPv6 included such as fe80::1, gets the default port.
  if (!ec) co_return udp::endpoint(ip, default_port);

  // A host name, with the port after its last colon or the default one.
  auto colon = t.rfind(':');
  std::string host = t.substr(0, colon);
  std::string port = colon == std::string::npos ? std::to_string(default_port) : t.substr(colon + 1);
  // An empty host or a port that fails parse_port gives nothing without a lookup: "nas.local" gets
  // the default port, while "nas.local:x" gives nothing.
  if (host.empty() || !parse_port(port)) co_return std::nullopt;
  co_return co_await lookup_ipv4(std::move(host), std::move(port), std::move(blocking));
}

}  // namespace quolla::net
