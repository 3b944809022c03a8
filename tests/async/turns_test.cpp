#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/async/turns.hpp"

namespace quolla::net {
namespace {

// Each task holds its turn across a suspension; the next starts only when it has ended, and
// they start in the order they asked.
TEST(Turns, OneHolderAtATimeInTheOrderAsked) {
  asio::io_context io;
  Turns turns;
  std::vector<std::string> log;
  auto task = [&](int n) -> asio::awaitable<void> {
    auto turn = co_await turns.wait();
    log.push_back("start " + std::to_string(n));
    asio::steady_timer t(io, std::chrono::milliseconds(3 - n));  // the first waits longest
    co_await t.async_wait(asio::use_awaitable);
    log.push_back("end " + std::to_string(n));
  };
  for (int n = 0; n < 3; ++n) asio::co_spawn(io, task(n), asio::detached);
  io.run();
  EXPECT_EQ(log, (std::vector<std::string>{"start 0", "end 0", "start 1", "end 1", "start 2", "end 2"}));

  // Free again: the next one goes at once.
  asio::co_spawn(io, task(0), asio::detached);
  io.restart();
  io.run();
  EXPECT_EQ(log.size(), 8u);
}

}  // namespace
}  // namespace quolla::net
