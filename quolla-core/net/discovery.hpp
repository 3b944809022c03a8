#pragma once
// Finding other computers on the local network: this computer announces its beacon in cycles
// to the broadcast addresses and to the addresses the user typed, answers the announcements it
// hears, and hands every beacon it accepts to the engine.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/udp.hpp>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/async/clock.hpp"
#include "quolla-core/async/wake.hpp"
#include "quolla-core/async/watch.hpp"
#include "quolla-core/net/address.hpp"
#include "quolla-core/net/beacon.hpp"
#include "quolla-core/result.hpp"

namespace quolla::net {

inline constexpr std::string_view kDiscoveryLog = "quolla_core::net::discovery";
// The pause after an announcement cycle, unless a change or a poke cuts it short.
inline constexpr std::chrono::seconds kAnnouncePause{2};
// One source address is answered at most once in this time.
inline constexpr std::chrono::seconds kReplyInterval{3};

// What the engine wants announced.
struct Advertisement {
  Beacon beacon;                          // reply false
  std::vector<std::string> manual_peers;  // announced to as well, in this order
  std::uint16_t discovery_port = 0;       // the UDP port of every computer's discovery socket
  bool broadcast_enabled = true;          // announce to the broadcast addresses too
};

using AdvertisementSender = WatchSender<Advertisement>;
using AdvertisementReceiver = WatchReceiver<Advertisement>;

// A beacon accepted by the receiver, with the datagram's source.
struct SeenBeacon {
  Beacon beacon;
  asio::ip::udp::endpoint from;
};

// The discovery socket: IPv4 UDP, not inherited, address reuse and broadcast allowed, bound to
// the port on all interfaces (or on the given address).
Result<asio::ip::udp::socket> bind_discovery_socket(const asio::any_io_executor& executor, std::uint16_t port,
                                                    const asio::ip::address_v4& address = asio::ip::address_v4::any());

// When announcements are answered: once per source socket address in any kReplyInterval.
class ReplyLimiter {
 public:
  // Whether an announcement from `from` heard at `now` is answered; an answer is recorded.
  // Afterwards, a table holding more than 256 senders forgets those answered 30 s ago or more.
  bool admit(const asio::ip::udp::endpoint& from, Clock::TimePoint now);
  std::size_t size() const { return last_reply_.size(); }

 private:
  std::unordered_map<asio::ip::udp::endpoint, Clock::TimePoint> last_reply_;
};

struct DiscoveryTask {
  asio::ip::udp::socket socket;
  AdvertisementReceiver advertisement;
  std::shared_ptr<Notify> announce_now;
  // Every accepted beacon; receiving ends once this channel is closed.
  UnboundedSender<SeenBeacon> seen;
  asio::any_io_executor blocking;  // host-name lookups
  std::shared_ptr<Clock> clock = steady_clock();
  std::function<std::vector<asio::ip::address_v4>()> broadcast_targets = [] { return net::broadcast_targets(); };
};

// Announces and receives until the advertisement's sender is gone and nobody takes beacons.
asio::awaitable<void> discovery_task(DiscoveryTask task);

}  // namespace quolla::net
