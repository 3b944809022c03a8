#pragma once
// The peer registry's part of the engine record: live sessions, which session is each peer's,
// computers heard nearby, and when each paired computer was last dialed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "quolla-core/async/clock.hpp"
#include "quolla-core/device.hpp"
#include "quolla-core/net/session.hpp"

namespace quolla::engine {

// One live session, trusted or pairing-only.
struct SessionEntry {
  net::SessionHandle handle;
  std::string peer_id;
  std::vector<Screen> screens;
  std::optional<std::uint32_t> rtt_ms;
  net::Clock::TimePoint connected_at;
  bool trusted = false;
  bool hello_seen = false;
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
  std::map<std::string, PairingContact> pairing_contacts;
  std::uint64_t next_session_id = 1;
};

}  // namespace quolla::engine
