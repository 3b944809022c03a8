// How received file data reaches the receive worker: a few chunks at a time, everything at the
// end, nothing after a cancel.
#include <gtest/gtest.h>

#include "quolla-core/files/receive_feed.hpp"

namespace quolla::files {
namespace {

using namespace std::chrono_literals;

struct Fed {
  std::shared_ptr<const void> hold = std::make_shared<int>(0);
  std::weak_ptr<const void> held = hold;
};

// What the worker would find waiting: 'D' for data, 'E' for the end, 'C' for a cancel.
std::string waiting(net::Receiver<ReceiveItem>& rx) {
  std::string out;
  while (auto item = rx.try_receive())
    out += std::holds_alternative<receive_item::Data>(*item) ? 'D' : item->index() == 1 ? 'E' : 'C';
  return out;
}

TEST(ReceiveFeed, HandsChunksOverSeveralAtATimeAndTheRestWhenDueOrAtTheEnd) {
  auto [tx, rx] = net::make_unbounded<ReceiveItem>();
  ReceiveFeed feed(std::move(tx));
  const net::Clock::TimePoint t0{};
  EXPECT_FALSE(feed.due());

  for (std::size_t i = 1; i < kHandOverChunks; ++i) feed.data(receive_item::Data{0, {1}}, t0 + i * 1ms);
  EXPECT_EQ(waiting(rx), "");
  EXPECT_EQ(feed.due(), t0 + 1ms + kHoldFileData);  // from the first chunk held
  feed.data(receive_item::Data{0, {1}}, t0 + 9ms);
  EXPECT_EQ(waiting(rx), std::string(kHandOverChunks, 'D'));
  EXPECT_FALSE(feed.due());

  feed.data(receive_item::Data{0, {1}}, t0 + 10ms);
  EXPECT_EQ(feed.due(), t0 + 10ms + kHoldFileData);
  feed.hand_over();
  EXPECT_EQ(waiting(rx), "D");

  feed.data(receive_item::Data{0, {1}}, t0 + 11ms);
  feed.end();
  EXPECT_EQ(waiting(rx), "DE");
}

TEST(ReceiveFeed, ACancelDropsWhatIsHeldAndItsHolds) {
  auto [tx, rx] = net::make_unbounded<ReceiveItem>();
  ReceiveFeed feed(std::move(tx));
  Fed fed;
  feed.data(receive_item::Data{0, {1}, std::move(fed.hold)}, {});
  feed.cancel();
  EXPECT_EQ(waiting(rx), "C");
  EXPECT_TRUE(fed.held.expired());
  EXPECT_FALSE(feed.due());
}

}  // namespace
}  // namespace quolla::files
