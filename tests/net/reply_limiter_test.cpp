#include <gtest/gtest.h>

#include "quolla-core/net/discovery.hpp"

namespace quolla::net {
namespace {

using asio::ip::udp;
using namespace std::chrono_literals;

const Clock::TimePoint kStart = Clock::TimePoint{} + 24h;

udp::endpoint from(std::uint16_t port, const char* ip = "192.168.1.20") { return {asio::ip::make_address(ip), port}; }

TEST(ReplyLimiter, AnswersOneSenderAtMostOnceInThreeSeconds) {
  ReplyLimiter limiter;
  std::vector<std::pair<Clock::Duration, bool>> table = {{0ms, true},    {1000ms, false}, {3000ms, false},
                                                         {3500ms, true}, {6500ms, false}, {6501ms, true}};
  for (auto [at, answered] : table) EXPECT_EQ(limiter.admit(from(5000), kStart + at), answered) << at.count();
}

TEST(ReplyLimiter, PortsAndAddressesAreSeparateSenders) {
  ReplyLimiter limiter;
  EXPECT_TRUE(limiter.admit(from(5000), kStart));
  EXPECT_TRUE(limiter.admit(from(5001), kStart));
  EXPECT_TRUE(limiter.admit(from(5000, "192.168.1.21"), kStart));
  EXPECT_FALSE(limiter.admit(from(5001), kStart + 1s));
}

TEST(ReplyLimiter, ATimeInTheFutureCountsAsJustNow) {
  ReplyLimiter limiter;
  EXPECT_TRUE(limiter.admit(from(5000), kStart + 10s));
  EXPECT_FALSE(limiter.admit(from(5000), kStart));
}

TEST(ReplyLimiter, SweepsOnlyAbove256SendersAndKeepsTheRecentOnes) {
  ReplyLimiter limiter;
  // 200 old senders, 55 recent ones, one in the future: 256 in all.
  for (std::uint16_t k = 0; k < 200; ++k) limiter.admit(from(k), kStart);
  for (std::uint16_t k = 200; k < 255; ++k) limiter.admit(from(k), kStart + 20s);
  limiter.admit(from(255), kStart + 60s);
  // At 30 s the 256 entries stay: no sweep at 256.
  EXPECT_FALSE(limiter.admit(from(255), kStart + 30s));
  EXPECT_EQ(limiter.size(), 256u);
  // The 257th sender triggers the sweep: entries 30 s old or more go.
  EXPECT_TRUE(limiter.admit(from(256), kStart + 30s));
  EXPECT_EQ(limiter.size(), 57u);
  EXPECT_TRUE(limiter.admit(from(0), kStart + 30s));  // forgotten, so answered again
}

}  // namespace
}  // namespace quolla::net
