#include "quolla-core/platform/x11/own_injections.hpp"

#include <gtest/gtest.h>

#include <X11/extensions/XI2.h>

namespace quolla::x11 {
namespace {

using std::chrono::milliseconds;

TEST(OwnInjections, ClaimsAnnouncedEventsOnceInOrder) {
  OwnInjections own;
  const auto t = OwnInjections::Clock::now();
  const RawEvent press{XI_RawKeyPress, 38}, release{XI_RawKeyRelease, 38}, motion{XI_RawMotion, 0};
  own.expect(press, t);
  own.expect(release, t);
  EXPECT_FALSE(own.claim(motion, t));  // not announced: the user's
  EXPECT_TRUE(own.claim(press, t));
  EXPECT_FALSE(own.claim(press, t));  // a second press is someone else's
  EXPECT_TRUE(own.claim(release, t));
}

TEST(OwnInjections, AnnouncementsTheServerDroppedDoNotHideLaterInput) {
  OwnInjections own;
  const auto t = OwnInjections::Clock::now();
  const RawEvent a{XI_RawKeyRelease, 38}, b{XI_RawKeyPress, 56};
  // A release of a key that was not down never comes; the events after it still match, and the
  // dropped one is forgotten.
  own.expect(a, t);
  own.expect(b, t);
  EXPECT_TRUE(own.claim(b, t));
  EXPECT_FALSE(own.claim(a, t));
  // An announcement that was never met lapses, so the user's same key later is reported.
  own.expect(a, t);
  EXPECT_FALSE(own.claim(a, t + OwnInjections::kLapse + milliseconds(1)));
}

}  // namespace
}  // namespace quolla::x11
