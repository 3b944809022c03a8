/*
 * Counts bytes since start and returns how far their allowed time, total over rate, lies beyond
 * now.
 */
#include "quolla-core/files/pacer.hpp"

#include <chrono>

namespace quolla::files {

Pacer::Pacer(std::uint32_t limit_mbps, net::Clock::TimePoint start) : rate_(limit_mbps * 1e6), start_(start) {}

net::Clock::Duration Pacer::pace(std::uint64_t bytes, net::Clock::TimePoint now) {
  if (rate_ <= 0) return {};
  total_ += static_cast<double>(bytes);
  // With a limit of 10, 5e6 bytes allow 0.5 s; at 0.3 s elapsed the wait is 0.2 s.
  const auto allowed = std::chrono::duration_cast<net::Clock::Duration>(std::chrono::duration<double>(total_ / rate_));
  const auto elapsed = now > start_ ? now - start_ : net::Clock::Duration{};
  return elapsed < allowed ? allowed - elapsed : net::Clock::Duration{};
}

}  // namespace quolla::files
