/*
 * Tests the channels from quolla-core: each test makes a sender and receiver pair with
 * make_unbounded or make_bounded and checks how items, closing and waits pass between them.
 * Unbounded senders push without waiting, while bounded ones either try to send at once or wait in
 * a coroutine for a free place. Coroutines run on an io_context, either to the end through run or
 * step by step with poll, so the test can check the queue between steps. Dropping every sender, or
 * closing or dropping the receiver, ends the channel, and the tests check what happens to items
 * already queued and to waits still pending.
 */
#include "quolla-core/async/channel.hpp"

#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace quolla::net {
namespace {

// Spawns the body on io and runs io until it has no work left. It then rethrows whatever the
// coroutine ended with, so an exception inside the body fails the test instead of vanishing in the
// completion handler.
template <class F> void run(asio::io_context& io, F&& body) {
  std::exception_ptr error;
  asio::co_spawn(io, std::forward<F>(body), [&](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
}

TEST(Channel, UnboundedKeepsOrderAndEndsWhenSendersGo) {
  auto txrx = make_unbounded<int>();
  auto& tx = txrx.first;
  auto& rx = txrx.second;
  EXPECT_EQ(rx.try_receive(), std::nullopt);
  EXPECT_TRUE(tx.push(1));
  {
    auto copy = tx;
    EXPECT_TRUE(copy.push(2));
  }
  EXPECT_FALSE(rx.closed());
  { auto gone = std::move(tx); }
  EXPECT_FALSE(rx.closed());  // items still waiting
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_EQ(rx.try_receive(), 2);
  EXPECT_TRUE(rx.closed());

  asio::io_context io;
  // A drained channel with no senders ends the wait at once with nullopt, so run returns instead
  // of blocking.
  run(io, [&]() -> asio::awaitable<void> { EXPECT_EQ(co_await rx.receive(), std::nullopt); });
}

TEST(Channel, PushFailsOnceTheReceiverIsClosedOrGone) {
  auto txrx = make_unbounded<std::string>();
  auto& tx = txrx.first;
  auto& rx = txrx.second;
  EXPECT_TRUE(tx.push("kept"));
  // Closing refuses new pushes, but the item queued before it can still be received.
  rx.close();
  EXPECT_FALSE(tx.push("refused"));
  EXPECT_FALSE(rx.closed());
  EXPECT_EQ(rx.try_receive(), "kept");
  EXPECT_TRUE(rx.closed());

  auto tx2rx2 = make_unbounded<std::unique_ptr<int>>();
  auto& tx2 = tx2rx2.first;
  auto& rx2 = tx2rx2.second;
  { auto gone = std::move(rx2); }
  EXPECT_FALSE(tx2.push(std::make_unique<int>(1)));
}

TEST(Channel, ReceiveWakesForItemsFromOtherThreads) {
  auto txrx = make_unbounded<int>();
  auto& tx = txrx.first;
  auto& rx = txrx.second;
  asio::io_context io;
  int sum = 0;
  std::thread producer;
  run(io, [&]() -> asio::awaitable<void> {
    // The thread owns the only sender, so when it finishes, the receive loop below ends and run
    // returns. The items 1 to 1000 add up to 500500.
    producer = std::thread([tx = std::move(tx)] {
      for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(tx.push(i));
    });
    while (auto item = co_await rx.receive()) sum += *item;
  });
  producer.join();
  EXPECT_EQ(sum, 500500);
}

TEST(Channel, BoundedTrySendTellsFullFromClosed) {
  // Capacity 2: "a" and "b" fill it, and "c" is refused as full. A refused try_send leaves its
  // argument unmoved.
  auto txrx = make_bounded<std::string>(2);
  auto& tx = txrx.first;
  auto& rx = txrx.second;
  std::string a = "a", b = "b", c = "c";
  EXPECT_EQ(tx.try_send(std::move(a)), TrySend::sent);
  EXPECT_EQ(tx.try_send(std::move(b)), TrySend::sent);
  EXPECT_EQ(tx.try_send(std::move(c)), TrySend::full);
  EXPECT_EQ(c, "c");  // kept by the caller
  EXPECT_EQ(rx.try_receive(), "a");
  EXPECT_EQ(tx.try_send(std::move(c)), TrySend::sent);
  rx.close();
  std::string d = "d";
  // Once the receiver is closed, the answer is closed rather than full, and the item again stays
  // with the caller.
  EXPECT_EQ(tx.try_send(std::move(d)), TrySend::closed);
  EXPECT_EQ(d, "d");
}

// A message and what must follow it go in together or not at all.
TEST(Channel, BoundedTrySendAllQueuesAllOrNone) {
  // With "a" queued, capacity 3 leaves two places. The batch of three is refused as a whole, and
  // the batch of two fits exactly.
  auto txrx = make_bounded<std::string>(3);
  auto& tx = txrx.first;
  auto& rx = txrx.second;
  std::string a = "a";
  ASSERT_EQ(tx.try_send(std::move(a)), TrySend::sent);
  std::vector<std::string> three{"b", "c", "d"};
  EXPECT_EQ(tx.try_send_all(std::span(three)), TrySend::full);
  EXPECT_EQ(three, (std::vector<std::string>{"b", "c", "d"}));  // kept by the caller
  std::vector<std::string> two{"b", "c"};
  EXPECT_EQ(tx.try_send_all(std::span(two)), TrySend::sent);
  for (const char* expected : {"a", "b", "c"}) EXPECT_EQ(rx.try_receive(), expected);
  rx.close();
  EXPECT_EQ(tx.try_send_all(std::span(two)), TrySend::closed);
}

TEST(Channel, WaitingSendResumesWhenAPlaceFrees) {
  // With capacity 1, each send after the first waits until the receive loop takes the previous
  // item.
  auto txrx = make_bounded<int>(1);
  auto& tx = txrx.first;
  auto& rx = txrx.second;
  asio::io_context io;
  std::vector<int> got;
  asio::co_spawn(
      io,
      [&, tx = tx]() -> asio::awaitable<void> {
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(co_await tx.send(i));
      },
      asio::detached);
  { auto gone = std::move(tx); }
  run(io, [&]() -> asio::awaitable<void> {
    while (auto item = co_await rx.receive()) got.push_back(*item);
  });
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
}

// A sender that found the queue full sleeps until half of it is free, then refills it in a run.
TEST(Channel, WaitingSendWakesOnceHalfTheQueueIsFree) {
  // Capacity 4, traced: the first poll sends 0 to 3, and the send of 4 waits. Taking 0 leaves
  // three queued, which is not yet half free. Taking 1 leaves two, so the sender wakes and sends 4
  // and 5, and the queue is full again with next at 6.
  auto txrx = make_bounded<int>(4);
  auto& tx = txrx.first;
  auto& rx = txrx.second;
  asio::io_context io;
  int next = 0;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          const int item = next;
          // A send that fails because the receiver is closed ends the loop, so io runs out of
          // work.
          if (!co_await tx.send(item)) co_return;
          ++next;
        }
      },
      asio::detached);
  // poll runs only the handlers already ready, so the test can check next after each receive.
  io.poll();
  EXPECT_EQ(next, 4);  // full, waiting with the fifth
  EXPECT_EQ(rx.try_receive(), 0);
  io.poll();
  EXPECT_EQ(next, 4);  // three left: still asleep
  EXPECT_EQ(rx.try_receive(), 1);
  io.poll();
  EXPECT_EQ(next, 6);  // two left: woken, and full again
  rx.close();
  io.poll();
  EXPECT_EQ(next, 6);
  EXPECT_TRUE(io.stopped());
}

TEST(Channel, WaitingSendHandsTheItemBackWhenTheReceiverGoes) {
  auto txrx0 = make_bounded<std::string>(1);
  auto& tx = txrx0.first;
  auto& rx0 = txrx0.second;
  // The receiver is moved onto the heap so a coroutine can destroy it while the send is waiting.
  auto rx = std::make_unique<Receiver<std::string>>(std::move(rx0));
  asio::io_context io;
  std::optional<std::string> returned;
  std::string first = "first";
  ASSERT_EQ(tx.try_send(std::move(first)), TrySend::sent);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        // The queue is full with "first", so this send suspends until the next coroutine destroys
        // the receiver. The failed result then carries "second" back.
        auto r = co_await tx.send("second");
        if (!r) returned = r.error();
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        rx.reset();
        co_return;
      },
      asio::detached);
  io.run();
  EXPECT_EQ(returned, "second");
}

TEST(Channel, WaitingReceiveEndsWhenCancelled) {
  auto txrx = make_unbounded<int>();
  auto& tx = txrx.first;
  auto& rx = txrx.second;
  asio::io_context io;
  asio::cancellation_signal cancel;
  std::exception_ptr error;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { co_await rx.receive(); },
      asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) { error = e; }));
  // poll lets the receive suspend on the empty queue before the cancellation is emitted.
  io.poll();
  cancel.emit(asio::cancellation_type::terminal);
  // Terminal cancellation ends the wait with an error, which reaches the completion handler as a
  // thrown system_error.
  io.run();
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), asio::system_error);
  EXPECT_TRUE(tx.push(1));  // the receiver itself still exists
}

TEST(Channel, PendingWaitsDieWithTheirIoContext) {
  auto txrx = make_unbounded<int>();
  auto& tx = txrx.first;
  auto& rx = txrx.second;
  auto btxbrx = make_bounded<int>(1);
  auto& btx = btxbrx.first;
  auto& brx = btxbrx.second;
  // The bounded channel is full, so the send of 2 inside the scope has to wait.
  ASSERT_EQ(btx.try_send(1), TrySend::sent);
  {
    asio::io_context io;
    asio::co_spawn(
        io, [&rx = rx]() -> asio::awaitable<void> { co_await rx.receive(); }, asio::detached);
    asio::co_spawn(
        io, [btx = btx]() -> asio::awaitable<void> { co_await btx.send(2); }, asio::detached);
    // Both coroutines are left suspended here, and the io_context is destroyed with their frames.
    io.poll();
  }
  EXPECT_TRUE(tx.push(1));  // nothing left registered that points into the dead frames
  // Only the item sent before the scope is queued; the abandoned send of 2 added nothing.
  EXPECT_EQ(brx.try_receive(), 1);
}

}  // namespace
}  // namespace quolla::net
