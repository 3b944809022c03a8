// One small message there and back, both ends coroutines on the io_context, as the engine answers
// a Ping: over a session pair, and beside it in the same run the floor, a bare asio coroutine
// round trip over loopback TCP with the same framing and no encryption. Each on one io thread
// (as the program runs) and on two. Counts the allocations of a round trip as well.
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "support/session_pair.hpp"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// Every allocation of the process is counted; the round trips are the only work while they run.
// The library's operator delete frees with free(), so it stays.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

namespace {

using namespace quolla;
using namespace quolla::net;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
constexpr int kRoundTrips = 20'000;

void report(benchmark::State& state, std::vector<double>& us, std::uint64_t allocations) {
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["allocs_per_rt"] = double(allocations) / double(us.size());
}

// The next session event, waited for as the engine waits for its inbox: one wake-up that the
// queue pokes at every arrival.
asio::awaitable<std::optional<SessionEvent>> next_event(Receiver<SessionEvent>& events, Wakeup& wakeup) {
  for (;;) {
    if (auto event = events.try_receive()) co_return event;
    if (events.closed()) co_return std::nullopt;
    co_await wakeup.wait();
  }
}

// A answers nothing itself: it sends a Ping and waits for B's Pong.
asio::awaitable<void> ping_side(bench::SessionPair& pair, std::vector<double>& us, std::uint64_t& allocations) {
  auto wakeup = std::make_shared<Wakeup>(co_await asio::this_coro::executor);
  pair.a_events.second.wake_on_arrival(wakeup);
  for (int i = 0; i < kRoundTrips; ++i) {
    const auto before = g_allocations.load(std::memory_order_relaxed);
    const auto t0 = Clock::now();
    session_send(*pair.a, protocol::Ping{std::uint64_t(i)});
    auto event = co_await next_event(pair.a_events.second, *wakeup);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    if (!event || !std::holds_alternative<session_event::Message>(*event)) co_return;
  }
}

asio::awaitable<void> pong_side(bench::SessionPair& pair) {
  auto wakeup = std::make_shared<Wakeup>(co_await asio::this_coro::executor);
  pair.b_events.second.wake_on_arrival(wakeup);
  while (auto event = co_await next_event(pair.b_events.second, *wakeup)) {
    auto* m = std::get_if<session_event::Message>(&*event);
    if (!m) co_return;
    if (auto* ping = std::get_if<protocol::Ping>(&m->message)) session_send(*pair.b, protocol::Pong{ping->time_ms});
  }
}

void BM_SessionRoundTrip(benchmark::State& state) {
  bench::SessionPair pair(static_cast<unsigned>(state.range(0)));
  asio::co_spawn(pair.io, pong_side(pair), asio::detached);
  for (auto _ : state) {
    std::vector<double> us;
    us.reserve(kRoundTrips);
    std::uint64_t allocations = 0;
    std::promise<void> done;
    asio::co_spawn(pair.io, ping_side(pair, us, allocations), [&](std::exception_ptr) { done.set_value(); });
    done.get_future().wait();
    report(state, us, allocations);
  }
}
BENCHMARK(BM_SessionRoundTrip)->Arg(1)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor: a 2-byte length and a payload of a Ping frame's size, there and back.
constexpr std::size_t kPayload = 28;

asio::awaitable<void> echo(tcp::socket& s) {
  std::array<std::uint8_t, 2 + kPayload> frame{};
  for (;;) {
    co_await asio::async_read(s, asio::buffer(frame), asio::use_awaitable);
    co_await asio::async_write(s, asio::buffer(frame), asio::use_awaitable);
  }
}

asio::awaitable<void> ask(tcp::socket& s, std::vector<double>& us, std::uint64_t& allocations) {
  std::array<std::uint8_t, 2 + kPayload> frame{0, kPayload};
  for (int i = 0; i < kRoundTrips; ++i) {
    const auto before = g_allocations.load(std::memory_order_relaxed);
    const auto t0 = Clock::now();
    co_await asio::async_write(s, asio::buffer(frame), asio::use_awaitable);
    co_await asio::async_read(s, asio::buffer(frame), asio::use_awaitable);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
}

void BM_AsioRoundTrip(benchmark::State& state) {
  asio::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket a(io), b(io);
  a.connect(listener.local_endpoint());
  listener.accept(b);
  a.set_option(tcp::no_delay(true));
  b.set_option(tcp::no_delay(true));
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < state.range(0); ++i) threads.emplace_back([&] { io.run(); });
  asio::co_spawn(io, echo(b), asio::detached);
  for (auto _ : state) {
    std::vector<double> us;
    us.reserve(kRoundTrips);
    std::uint64_t allocations = 0;
    std::promise<void> done;
    asio::co_spawn(io, ask(a, us, allocations), [&](std::exception_ptr) { done.set_value(); });
    done.get_future().wait();
    report(state, us, allocations);
  }
  work.reset();
  io.stop();
  for (auto& t : threads) t.join();
}
BENCHMARK(BM_AsioRoundTrip)->Arg(1)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
