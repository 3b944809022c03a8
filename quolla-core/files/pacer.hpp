#pragma once
// Keeps a sender to a byte rate counted from its start, so that time lost waiting is made up.
#include <cstdint>

#include "quolla-core/async/clock.hpp"

namespace quolla::files {

class Pacer {
 public:
  // limit_mbps millions of bytes per second; 0 is no limit.
  Pacer(std::uint32_t limit_mbps, net::Clock::TimePoint start);
  // Counts bytes and says how long to wait, from now, before they may go out.
  net::Clock::Duration pace(std::uint64_t bytes, net::Clock::TimePoint now);

 private:
  double rate_;
  double total_ = 0;
  net::Clock::TimePoint start_;
};

}  // namespace quolla::files
