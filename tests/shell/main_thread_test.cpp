// Work handed to the GTK thread: from other threads and from that thread itself, before its loop
// runs and while it runs.
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <glib.h>

#include "shell/gtk/main_thread.hpp"

namespace quolla::gtk {
namespace {

// Turns the default main context on this thread, as the window tests do by hand, until done
// holds; false after 10 s.
bool turn_loop_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(MainThread, WorkRunsOnTheLoopsThreadInTheOrderHandedOver) {
  const auto loop_thread = std::this_thread::get_id();
  std::vector<int> ran;  // written by the work, on the loop's thread
  std::vector<std::thread::id> ran_on;
  auto work = [&](int i) {
    return [&, i] {
      ran.push_back(i);
      ran_on.push_back(std::this_thread::get_id());
    };
  };
  auto hand_over = [&](int from, int to) {
    for (int i = from; i < to; ++i) on_main_thread(work(i));
  };
  std::vector<int> expected;

  // Before the loop runs: from another thread, from the loop's own, then from a third.
  std::thread(hand_over, 0, 50).join();
  hand_over(50, 51);
  std::thread(hand_over, 51, 100).join();
  EXPECT_TRUE(ran.empty()) << "work ran before the loop did";
  ASSERT_TRUE(turn_loop_until([&] { return ran.size() == 100; }));
  for (int i = 0; i < 100; ++i) expected.push_back(i);
  EXPECT_EQ(ran, expected);

  // While the loop turns.
  std::thread sender(hand_over, 100, 300);
  ASSERT_TRUE(turn_loop_until([&] { return ran.size() == 300; }));
  sender.join();
  for (int i = 100; i < 300; ++i) expected.push_back(i);
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(ran_on, std::vector<std::thread::id>(300, loop_thread));
}

TEST(MainThread, DroppedWorkNeverRuns) {
  bool ran = false, after = false;
  std::thread([&] { on_main_thread([&] { ran = true; }); }).join();
  drop_main_thread_work();
  on_main_thread([&] { after = true; });
  ASSERT_TRUE(turn_loop_until([&] { return after; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quolla::gtk
