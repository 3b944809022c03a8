/*
 * Implements Clock over std::chrono::steady_clock and asio timers, and sleep_for over any Clock.
 * wake_at arms a timer whose successful completion wakes the Wakeup, and the returned Subscription
 * cancels that timer, after which nothing is woken.
 */
#include "quolla-core/async/clock.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "quolla-core/config/data_dir.hpp"

namespace quolla::net {

std::uint64_t Clock::now_ms() const { return config::now_ms(); }

namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  Subscription wake_at(TimePoint deadline, const std::shared_ptr<Wakeup>& wakeup) override {
    auto timer = std::make_shared<asio::steady_timer>(wakeup->executor(), deadline);
    timer->async_wait([wakeup](const asio::error_code& ec) {
      if (!ec) wakeup->wake();
    });
    return Subscription([timer] { timer->cancel(); });
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

asio::awaitable<void> sleep_for(Clock& clock, Clock::Duration duration) {
  auto wakeup = std::make_shared<Wakeup>(co_await asio::this_coro::executor);
  // Held until the wait ends, because dropping it cancels the timer and the wait would then never
  // finish.
  auto timer = clock.wake_at(clock.now() + duration, wakeup);
  co_await wakeup->wait();
}

}  // namespace quolla::net
