#pragma once
// Bounds online guessing of pairing codes. Wrong codes are counted per source address: after a
// few, that address is turned away for a minute, twice as long after each further wrong code, at
// most an hour. A higher ceiling counts every address together, so that guessing from many
// addresses is bounded too. An address weighs in that count with its free checks at most, so
// only guessers at many addresses together reach the ceiling: a few, however long they keep
// guessing, cannot keep other computers from pairing.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include <asio/ip/address.hpp>

#include "quolla-core/async/clock.hpp"

namespace quolla::engine {

inline constexpr std::uint32_t kFreeCodeChecksPerSource = 5;
// The free checks of eight addresses.
inline constexpr std::uint32_t kFreeCodeChecksInAll = 8 * kFreeCodeChecksPerSource;
inline constexpr auto kFirstLockout = std::chrono::minutes(1);
inline constexpr auto kLongestLockout = std::chrono::hours(1);
// Addresses remembered; past this the one whose lockout ends first is forgotten (its count
// still weighs in the overall one).
inline constexpr std::size_t kMaxGuessSources = 256;

class CodeGuard {
 public:
  // Whether a pairing request from this address must be turned away now.
  bool locked_out(const asio::ip::address& source, net::Clock::TimePoint now) const;
  void wrong_code(const asio::ip::address& source, net::Clock::TimePoint now);
  // A right code: the user is at the other computer, so the counts start again.
  void right_code(const asio::ip::address& source);

 private:
  struct Count {
    std::uint32_t wrong = 0;
    std::optional<net::Clock::TimePoint> until;
  };
  static void count_wrong(Count& c, std::uint32_t free, net::Clock::TimePoint now);
  static bool locked(const Count& c, net::Clock::TimePoint now) { return c.until && now < *c.until; }

  std::map<asio::ip::address, Count> sources_;
  Count all_;
};

}  // namespace quolla::engine
