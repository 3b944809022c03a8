/*
 * Tests wake-ups: a Wakeup subscribed to a Notify, or to a watch receiver, has its wait end when
 * the source signals. The fixture spawns each wait as a future on one io_context and runs only the
 * ready handlers. That lets each test check whether the wait ended straight away or only after a
 * later notify, value change or dropped sender. A Notify with no waiter stores at most one permit,
 * which the next wait uses up. A watch receiver wakes until it has marked the latest value, and
 * once more when its sender goes.
 */
#include <future>
#include <memory>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "quolla-core/async/wake.hpp"
#include "quolla-core/async/watch.hpp"

namespace quolla::net {
namespace {

class Wake : public testing::Test {
 protected:
  // Whether the wake-up has ended its wait once everything ready has run.
  bool woken(const std::shared_ptr<Wakeup>& w) {
    // The future is kept in pending_ so that a wait that has not ended yet can be checked again
    // after a later event through last_wait_ended.
    auto f = asio::co_spawn(io_, w->wait(), asio::use_future);
    run_ready();
    bool done = f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    pending_.push_back(std::move(f));
    return done;
  }
  void run_ready() {
    // poll stops the io_context once it runs out of ready work, and restart lets the next poll run
    // again.
    io_.poll();
    io_.restart();
  }
  bool last_wait_ended() { return pending_.back().wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  std::shared_ptr<Wakeup> fresh() { return std::make_shared<Wakeup>(io_.get_executor()); }

  asio::io_context io_;
  std::vector<std::future<void>> pending_;
};

TEST_F(Wake, NotifyKeepsOnePermitForTheNextWait) {
  auto notify = std::make_shared<Notify>();
  notify->notify();
  notify->notify();  // counts as one with the first
  auto first = fresh();
  auto s1 = notify->subscribe(first);
  EXPECT_TRUE(woken(first));
  auto second = fresh();
  auto s2 = notify->subscribe(second);
  EXPECT_FALSE(woken(second));
  notify->notify();
  run_ready();
  EXPECT_TRUE(last_wait_ended());
  // That notify went to the waiter; none is stored for the next one.
  auto third = fresh();
  auto s3 = notify->subscribe(third);
  EXPECT_FALSE(woken(third));
}

TEST_F(Wake, AWithdrawnWaiterLeavesTheNotifyStored) {
  auto notify = std::make_shared<Notify>();
  auto gone = fresh();
  // The subscription is dropped at once, so the notify finds no waiter and stores a permit, and
  // the next subscriber's wait ends straight away.
  notify->subscribe(gone).reset();
  notify->notify();
  auto next = fresh();
  auto s = notify->subscribe(next);
  EXPECT_TRUE(woken(next));
}

TEST_F(Wake, WatchWakesOnANewerValueAndWhenTheSenderGoes) {
  auto sender = std::make_unique<WatchSender<int>>(1);
  auto receiver = sender->subscribe();
  EXPECT_EQ(receiver.borrow_and_mark(), 1);

  auto w1 = fresh();
  auto s1 = receiver.subscribe(w1);
  EXPECT_FALSE(woken(w1));
  // The receiver has marked 1, so the change to 2 counts as newer and ends w1's pending wait.
  sender->modify([](int& v) { v = 2; });
  run_ready();
  EXPECT_TRUE(last_wait_ended());

  // Not marked yet: a new wait ends at once.
  auto w2 = fresh();
  auto s2 = receiver.subscribe(w2);
  EXPECT_TRUE(woken(w2));
  EXPECT_EQ(receiver.borrow_and_mark(), 2);
  EXPECT_FALSE(receiver.has_changed());

  auto w3 = fresh();
  auto s3 = receiver.subscribe(w3);
  EXPECT_FALSE(woken(w3));
  // Destroying the sender ends the pending wait and closes the receiver, even though no new value
  // came.
  sender.reset();
  run_ready();
  EXPECT_TRUE(last_wait_ended());
  EXPECT_TRUE(receiver.is_closed());
}

}  // namespace
}  // namespace quolla::net
