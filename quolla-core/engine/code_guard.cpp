/*
 * Counts wrong pairing codes per source address and over all of them, each with its own lockout
 * end. A source is turned away while either lockout runs.
 */
#include "quolla-core/engine/code_guard.hpp"

#include <algorithm>

namespace quolla::engine {

bool CodeGuard::locked_out(const asio::ip::address& source, net::Clock::TimePoint now) const {
  if (locked(all_, now)) return true;
  auto s = sources_.find(source);
  return s != sources_.end() && locked(s->second, now);
}

void CodeGuard::count_wrong(Count& c, std::uint32_t free, net::Clock::TimePoint now) {
  if (++c.wrong < free) return;
  // With 5 free checks, the 5th wrong code locks for 1 minute and the 6th for 2. From the 11th the
  // shift stops at 64, and the result is capped at 60 minutes.
  auto lockout = kFirstLockout * (1u << std::min<std::uint32_t>(c.wrong - free, 6));
  c.until = now + std::min<net::Clock::Duration>(lockout, kLongestLockout);
}

void CodeGuard::wrong_code(const asio::ip::address& source, net::Clock::TimePoint now) {
  if (!sources_.contains(source) && sources_.size() >= kMaxGuessSources) {
    // Forgets first a source with no lockout, since an empty end compares as the earliest.
    auto first_free = std::min_element(sources_.begin(), sources_.end(), [](const auto& a, const auto& b) {
      return a.second.until.value_or(net::Clock::TimePoint::min()) <
             b.second.until.value_or(net::Clock::TimePoint::min());
    });
    sources_.erase(first_free);
  }
  auto& from_source = sources_[source];
  // Only a source's first 5 wrong codes reach the overall count.
  if (from_source.wrong < kFreeCodeChecksPerSource) count_wrong(all_, kFreeCodeChecksInAll, now);
  count_wrong(from_source, kFreeCodeChecksPerSource, now);
}

void CodeGuard::right_code(const asio::ip::address& source) {
  sources_.erase(source);
  all_ = Count{};
}

}  // namespace quolla::engine
