#pragma once
// The peer registry's part of the engine record: live sessions, which session is each peer's,
// computers heard nearby, and when and where each paired computer was last dialed.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "quolla-core/async/clock.hpp"
#include "quolla-core/device.hpp"
#include "quolla-core/net/session.hpp"

namespace quolla::engine {

// The heartbeat Pings a session has in flight: the wall-clock value each carries, which its Pong
// echoes, and when it left on the steady clock, so that the round trip is measured precisely.
// Only the newest few are kept; a Pong later than that is timed by its value alone.
class SentPings {
 public:
  static constexpr std::size_t kKept = 8;
  void add(std::uint64_t value, net::Clock::TimePoint at) {
    if (sent_.size() == kKept) sent_.pop_front();
    sent_.push_back({value, at});
  }
  // When the newest Ping with this value left; it and every older one are forgotten.
  std::optional<net::Clock::TimePoint> take(std::uint64_t value) {
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
      if (it->first != value) continue;
      const auto at = it->second;
      sent_.erase(sent_.begin(), it.base());
      return at;
    }
    return std::nullopt;
  }

 private:
  std::deque<std::pair<std::uint64_t, net::Clock::TimePoint>> sent_;
};

// One live session, trusted or pairing-only.
struct SessionEntry {
  net::SessionHandle handle;
  std::string peer_id;
  std::vector<Screen> screens{};
  std::optional<std::chrono::microseconds> rtt{};  // the last heartbeat round trip
  net::Clock::TimePoint connected_at{};
  // When it became trusted: at registration, or when a pairing finished on it. The peer's Hello is
  // due from then (handover.hpp).
  net::Clock::TimePoint trusted_at{};
  bool trusted = false;
  bool hello_seen = false;
  // A pairing finished on this session; its toast has told the user already.
  bool paired_here = false;
  SentPings pings{};
};

// A computer heard through discovery.
struct NearbyDevice {
  std::string id;
  std::string name;
  std::string fingerprint;
  net::Clock::TimePoint seen_at;
  asio::ip::tcp::endpoint address;
  std::uint64_t last_seen = 0;
  Os os = Os::windows;
};

// A computer that answered a pairing request of this one, so it can be reached again.
struct PairingContact {
  std::string name;
  asio::ip::tcp::endpoint address;
  Os os = Os::windows;
};

struct Registry {
  std::map<std::uint64_t, SessionEntry> sessions;
  std::map<std::string, std::uint64_t> peer_sessions;  // a peer's current session, once it said Hello
  std::map<std::string, NearbyDevice> nearby;
  std::map<std::string, net::Clock::TimePoint> last_attempts;
  // Connection attempts to a computer (paired, or picked for pairing) whose result has not come
  // back yet, by its id.
  std::map<std::string, unsigned> dialing;
  // Paired computers whose current session ended while another session with them was open and had
  // not greeted yet, as when both computers dialed at once: they move to it when it greets.
  std::set<std::string> moving;
  // Per paired computer, an address that answered with this computer's own key when it was
  // dialed (another program on this computer holds the port it had). Not dialed for it again
  // until more is heard of it: a beacon or a Hello.
  std::map<std::string, asio::ip::tcp::endpoint> reached_self;
  std::map<std::string, PairingContact> pairing_contacts;
  std::uint64_t next_session_id = 1;
  // Sessions messages were queued on during the loop's current turn; written when it ends.
  net::SessionFlushes unflushed;
};

}  // namespace quolla::engine
