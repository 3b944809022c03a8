#pragma once
// The discovery datagram: one compact JSON object announcing a computer on the local network.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quolla-core/device.hpp"
#include "quolla-core/result.hpp"

namespace quolla::net {

inline constexpr std::string_view kBeaconMagic = "quolla";
inline constexpr std::uint32_t kBeaconVersion = 1;
// Longer datagrams are refused whatever they hold.
inline constexpr std::size_t kMaxBeaconBytes = 2048;

struct Beacon {
  std::string magic{kBeaconMagic};
  std::uint32_t v = kBeaconVersion;
  std::string id;    // the sender's device id
  std::string name;  // the sender's device name
  Os os = kThisOs;
  std::uint16_t port = 0;  // the sender's session listener
  std::string key;         // the sender's static public key, padded standard Base64
  bool reply = false;      // true in an answer to an announcement
  bool operator==(const Beacon&) const = default;
};

// The datagram: the eight members in order, no white space.
std::string write_beacon(const Beacon& beacon);

// Reads a received datagram. Every member is required once; other members are skipped; the
// eight values may also come as an array in member order. The magic is not checked here.
Result<Beacon> read_beacon(std::string_view datagram);

}  // namespace quolla::net
