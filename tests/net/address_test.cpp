/*
 * Tests for the network address helpers, driven by hand-built interface lists and literal text.
 * The `ip` and `iface` helpers turn dotted text into `sys::Ipv4Interface` values, and `texts`
 * turns results back into dotted strings for comparison. `broadcast_targets` and `local_addresses`
 * are pure functions over such a list or a failed enumeration, and `parse_socket_address` is
 * checked against a strict table. Name resolution runs as a coroutine on an `io_context` and is
 * handed a one-thread pool's executor. The fixture runs the context until each lookup finishes,
 * then restarts it so the same context serves the next call.
 */
#include <future>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include "quolla-core/net/address.hpp"

namespace quolla::net {
namespace {

using asio::ip::address_v4;
using asio::ip::udp;

// Parses with asio and returns the host-order integer form, so a malformed literal here throws
// instead of building a bad interface.
std::uint32_t ip(const char* text) { return asio::ip::make_address_v4(text).to_uint(); }

// The broadcast stays `nullopt` unless one is passed, which models an interface that reports none
// and forces the code under test to derive it.
sys::Ipv4Interface iface(const char* address, const char* netmask, const char* broadcast = nullptr) {
  sys::Ipv4Interface i{ip(address), ip(netmask), std::nullopt};
  if (broadcast) i.broadcast = ip(broadcast);
  return i;
}

std::vector<std::string> texts(const std::vector<address_v4>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.to_string());
  return out;
}

using Strings = std::vector<std::string>;

TEST(BroadcastTargets, LimitedBroadcastFirstThenEachInterfaceOnceWithoutLoopback) {
  std::vector<sys::Ipv4Interface> list = {
      iface("127.0.0.1", "255.0.0.0"),
      iface("10.0.0.5", "255.0.0.0"),  // no broadcast reported: host bits set
      iface("10.0.0.9", "255.0.0.0"),  // same subnet: once
      iface("192.168.1.20", "255.255.255.0", "192.168.1.255"),
      iface("172.20.0.3", "255.255.0.0", "172.20.0.127"),  // the reported one wins
      iface("169.254.3.4", "255.255.0.0"),                 // link-local stays
  };
  EXPECT_EQ(texts(broadcast_targets(list)),
            (Strings{"255.255.255.255", "10.255.255.255", "192.168.1.255", "172.20.0.127", "169.254.255.255"}));
}

// Even when the interfaces can't be listed, the limited broadcast remains a target.
TEST(BroadcastTargets, FailedEnumerationLeavesTheLimitedBroadcast) {
  EXPECT_EQ(texts(broadcast_targets(fail("no interfaces"))), Strings{"255.255.255.255"});
}

TEST(LocalAddresses, PrivateFirstEachGroupInNumericOrderWithoutRepeats) {
  std::vector<sys::Ipv4Interface> list;
  for (auto a : {"203.0.113.5", "192.168.1.9", "10.0.0.2", "192.168.1.9", "169.254.3.4", "127.0.0.1", "172.16.0.1",
                 "172.32.0.1", "9.9.9.9"})
    list.push_back(iface(a, "255.255.255.0"));
  EXPECT_EQ(texts(local_addresses(list)),
            (Strings{"10.0.0.2", "172.16.0.1", "192.168.1.9", "9.9.9.9", "172.32.0.1", "203.0.113.5"}));
  // A failed enumeration yields no addresses at all, not even a fallback.
  EXPECT_TRUE(local_addresses(fail("no interfaces")).empty());
}

// Only an IP literal with an explicit decimal port is accepted. The port must be digits only, with
// no sign, and at most 65535. IPv6 needs brackets, so "fe80::1:80" is refused as ambiguous. Host
// names are refused because parsing never resolves.
TEST(ParseSocketAddress, OnlyAnIpAddressWithItsPort) {
  const std::pair<const char*, std::optional<udp::endpoint>> cases[] = {
      {"192.168.1.20:24727", udp::endpoint(asio::ip::make_address("192.168.1.20"), 24727)},
      {"[fe80::1]:1", udp::endpoint(asio::ip::make_address("fe80::1"), 1)},
      {"10.0.0.1:65535", udp::endpoint(asio::ip::make_address("10.0.0.1"), 65535)},
      {"10.0.0.1:65536", std::nullopt},
      {"10.0.0.1:", std::nullopt},
      {"10.0.0.1:+80", std::nullopt},
      {"10.0.0.1", std::nullopt},
      {"fe80::1:80", std::nullopt},
      {"studio.local:24727", std::nullopt},
  };
  // `std::optional` equality also checks that refused inputs give `nullopt` rather than an
  // endpoint.
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_socket_address(text), expected) << text;
}

class ResolveAddress : public testing::Test {
 protected:
  std::optional<udp::endpoint> resolve(const std::string& text, std::uint16_t port = 24727) {
    // `use_future` lets the synchronous test wait on the coroutine's result.
    auto f = asio::co_spawn(io_, resolve_address(text, port, pool_.get_executor()), asio::use_future);
    io_.run();
    // An `io_context` that has run out of work stays stopped until restarted, so without this a
    // second call in the same test would never run.
    io_.restart();
    return f.get();
  }
  std::string resolved(const std::string& text) {
    auto r = resolve(text);
    if (!r) return "nothing";
    auto a = r->address();
    // IPv6 hosts are bracketed so the expected strings read the same as the accepted input form.
    const auto host = a.is_v6() ? fmt::format("[{}]", a.to_string()) : a.to_string();
    return fmt::format("{}:{}", host, r->port());
  }
  asio::io_context io_;
  asio::thread_pool pool_{1};
};

TEST_F(ResolveAddress, LiteralsAndNamesFromTheHostsFile) {
  // Surrounding spaces, a no-break space (U+00A0) and a tab are trimmed. With no port in the text,
  // the default 24727 passed by `resolve` is used.
  EXPECT_EQ(resolved(" \u00a0192.168.1.20\t"), "192.168.1.20:24727");
  EXPECT_EQ(resolved("192.168.1.20:99"), "192.168.1.20:99");
  EXPECT_EQ(resolved("fe80::1"), "[fe80::1]:24727");
  EXPECT_EQ(resolved("[fe80::1]:80"), "[fe80::1]:80");
  // Unlike `parse_socket_address`, names are resolved here, and localhost comes back as 127.0.0.1.
  EXPECT_EQ(resolved("localhost"), "127.0.0.1:24727");
  EXPECT_EQ(resolved("localhost:99"), "127.0.0.1:99");
  // Blank text, a port above 65535, a service name, a missing host and an empty port all give no
  // endpoint.
  EXPECT_EQ(resolved(" \n "), "nothing");
  EXPECT_EQ(resolved("localhost:65536"), "nothing");
  EXPECT_EQ(resolved("localhost:http"), "nothing");
  EXPECT_EQ(resolved(":99"), "nothing");
  EXPECT_EQ(resolved("192.168.1.20:"), "nothing");
}

// Both lookups report into the same channel and may finish in either order, hence the swap by text
// at 628. The failed lookup is still reported, carrying its text but no address.
TEST_F(ResolveAddress, ManualPeerReportsTheTextWithOrWithoutAnAddress) {
  auto [tx, rx] = make_unbounded<Resolved>();
  asio::co_spawn(io_, resolve_manual_peer("localhost:5000", 24727, pool_.get_executor(), tx), asio::detached);
  asio::co_spawn(io_, resolve_manual_peer("localhost:x", 24727, pool_.get_executor(), tx), asio::detached);
  io_.run();
  auto found = rx.try_receive();
  auto missing = rx.try_receive();
  ASSERT_TRUE(found && missing);
  if (found->text != "localhost:5000") std::swap(found, missing);
  EXPECT_EQ(found->text, "localhost:5000");
  EXPECT_EQ(found->address, udp::endpoint(asio::ip::make_address("127.0.0.1"), 5000));
  EXPECT_EQ(missing->text, "localhost:x");
  EXPECT_FALSE(missing->address);
}

}  // namespace
}  // namespace quolla::net
