/*
 * Two pre-paired engines with simulated screens of different sizes are started. The test waits
 * until A sees B connected with a round-trip time, then checks the version and screen list B sent
 * and that both settle on one two-position layout.
 */
#include <gtest/gtest.h>

#include "quolla-core/config/identity.hpp"
#include "support/engine_fixture.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::other;
using test::other_connected;

TEST(EnginePeers, PrePairedEnginesConnectAndAgreeOnTheLayout) {
  EngineFixture a, b;
  a.platform->set_screens({Screen{"1", "Main", 0, 0, 1920, 1080, 1.0, true}});
  b.platform->set_screens({Screen{"1", "Main", 0, 0, 2560, 1440, 1.0, true}});
  test::pre_pair(a, b);
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  auto sa = a.poll_state([](const AppState& s) { return other_connected(s) && other(s)->rtt_ms; });
  ASSERT_TRUE(sa);
  ASSERT_TRUE(b.poll_state(other_connected));
  EXPECT_EQ(other(*sa)->version, "1.0.0");
  EXPECT_EQ(other(*sa)->screens.size(), 1u);
  auto la = a.poll_state([&](const AppState& s) {
    auto lb = b.run(b.handle().request_state())->layout;
    return s.layout == lb && s.layout.positions.size() == 2;
  });
  EXPECT_TRUE(la) << "layouts did not converge";

  // After B's screen changes, A is expected to hear the new width through the open session.
  b.platform->set_screens({Screen{"1", "Main", 0, 0, 3840, 2160, 2.0, true}});
  EXPECT_TRUE(a.poll_state([](const AppState& s) {
    auto* p = other(s);
    return p && p->screens.size() == 1 && p->screens[0].width == 3840;
  }));
}

}  // namespace
}  // namespace quolla::engine
