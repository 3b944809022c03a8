// Wrong pairing codes lock out their own address first; only many from everywhere lock out all.
#include <gtest/gtest.h>

#include "quolla-core/engine/code_guard.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;

const auto t0 = net::Clock::TimePoint{} + 1000h;
asio::ip::address addr(const char* text) { return asio::ip::make_address(text); }

TEST(CodeGuard, OneGuesserLocksOutOnlyItself) {
  CodeGuard g;
  const auto guesser = addr("10.0.0.66"), other = addr("10.0.0.7");
  for (std::uint32_t i = 0; i < kFreeCodeChecksPerSource - 1; ++i) g.wrong_code(guesser, t0);
  EXPECT_FALSE(g.locked_out(guesser, t0));
  g.wrong_code(guesser, t0);
  EXPECT_TRUE(g.locked_out(guesser, t0 + kFirstLockout - 1ms));
  EXPECT_FALSE(g.locked_out(guesser, t0 + kFirstLockout));
  EXPECT_FALSE(g.locked_out(other, t0)) << "another computer may still pair";
  g.wrong_code(guesser, t0 + kFirstLockout);
  EXPECT_TRUE(g.locked_out(guesser, t0 + 3 * kFirstLockout - 1ms)) << "twice as long after the next one";
  g.right_code(guesser);
  EXPECT_FALSE(g.locked_out(guesser, t0 + kFirstLockout));
}

TEST(CodeGuard, ManyAddressesTogetherLockOutEveryone) {
  CodeGuard g;
  for (std::uint32_t i = 0; i < kFreeCodeChecksInAll; ++i) {
    EXPECT_FALSE(g.locked_out(addr("10.0.1.1"), t0)) << "after " << i;
    g.wrong_code(asio::ip::address_v4(0x0a000200u + i), t0);  // one guess from each address
  }
  EXPECT_TRUE(g.locked_out(addr("10.0.1.1"), t0));
  EXPECT_FALSE(g.locked_out(addr("10.0.1.1"), t0 + kFirstLockout));
}

// Guessers at a few addresses, each guessing again whenever its lockout ends, never reach the
// ceiling that locks out everyone.
TEST(CodeGuard, AFewAddressesNeverLockOutEveryone) {
  CodeGuard g;
  const auto other = addr("10.0.1.1");
  for (auto t = t0; t < t0 + 24h; t += 1min) {
    for (std::uint32_t host = 1; host <= 7; ++host) {
      const auto guesser = asio::ip::address_v4(0x0a000300u + host);
      while (!g.locked_out(guesser, t)) g.wrong_code(guesser, t);
    }
    ASSERT_FALSE(g.locked_out(other, t)) << "after " << std::chrono::duration_cast<std::chrono::minutes>(t - t0).count()
                                         << " min";
  }
}

TEST(CodeGuard, RemembersABoundedNumberOfAddresses) {
  CodeGuard g;
  const auto guesser = addr("10.0.0.66");
  for (std::uint32_t i = 0; i < kFreeCodeChecksPerSource; ++i) g.wrong_code(guesser, t0);
  // Many more addresses with one wrong code each (the overall lockout aside).
  for (std::uint32_t i = 0; i < 2 * kMaxGuessSources; ++i) g.wrong_code(asio::ip::address_v4(0x0b000000u + i), t0);
  EXPECT_TRUE(g.locked_out(guesser, t0)) << "the locked-out address is kept over ones that are not";
}

}  // namespace
}  // namespace quolla::engine
