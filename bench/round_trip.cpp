// One small message there and back, both ends coroutines on the io_context, as the engine answers
// a Ping: over a session pair, and beside it the floor, a bare asio coroutine round trip over
// loopback TCP with the same framing and no encryption. Each on one io thread (as the program
// runs) and on two. Counts the allocations of a round trip as well.
//
// The two take turns in blocks of round trips on the same io threads, so that both see the
// machine in the same state: on a shared machine the speed of a core swings from one second to
// the next and differs from one core to the other, and a ratio of two figures taken one after
// the other, or on two threads, swings with it.
#include <algorithm>
#include <array>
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

#include "quolla-core/net/connection.hpp"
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
constexpr int kBlocks = 20;
constexpr int kPerBlock = 1'000;

// Round-trip times of one kind and the allocations made while they ran.
struct Samples {
  struct Mark {
    std::uint64_t allocations;
    Clock::time_point at;
  };

  std::vector<double> us;
  std::vector<double> block_p50s;
  std::size_t block_begin = 0;
  std::uint64_t allocations = 0;

  Samples() { us.reserve(kBlocks * kPerBlock); }
  static Mark start() { return {g_allocations.load(std::memory_order_relaxed), Clock::now()}; }
  void stop(const Mark& mark) {
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - mark.at).count());
    allocations += g_allocations.load(std::memory_order_relaxed) - mark.allocations;
  }
  void end_block() {
    if (us.size() > block_begin)
      block_p50s.push_back(bench::median(std::vector<double>(us.begin() + block_begin, us.end())));
    block_begin = us.size();
  }
  double percentile(int p) {
    std::sort(us.begin(), us.end());
    return us[us.size() * p / 100];
  }
};

// Runs one block to its end on io and waits for it.
void run_block(asio::io_context& io, asio::awaitable<void> block, Samples& samples) {
  std::promise<void> done;
  asio::co_spawn(io, std::move(block), [&](std::exception_ptr) { done.set_value(); });
  done.get_future().wait();
  samples.end_block();
}

// The ratio is the median of the ratios of neighbouring blocks: a figure taken while the core
// was slow is set against one taken while it was just as slow.
void report(benchmark::State& state, Samples& session, Samples& floor) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < std::min(session.block_p50s.size(), floor.block_p50s.size()); ++i)
    ratios.push_back(session.block_p50s[i] / floor.block_p50s[i]);
  state.counters["p50_us"] = session.percentile(50);
  state.counters["p99_us"] = session.percentile(99);
  state.counters["allocs_per_rt"] = double(session.allocations) / double(session.us.size());
  state.counters["floor_p50_us"] = floor.percentile(50);
  state.counters["floor_p99_us"] = floor.percentile(99);
  state.counters["ratio_p50"] = bench::median(ratios);
}

// The session: a sends a Ping and waits for B's Pong, taken from its events as the engine takes
// its inbox, with one wake-up that the queue pokes at every arrival.
asio::awaitable<std::optional<SessionEvent>> next_event(Receiver<SessionEvent>& events, Wakeup& wakeup) {
  for (;;) {
    if (auto event = events.try_receive()) co_return event;
    if (events.closed()) co_return std::nullopt;
    co_await wakeup.wait();
  }
}

asio::awaitable<void> ping_block(bench::SessionPair& pair, Wakeup& wakeup, Samples& samples) {
  for (int i = 0; i < kPerBlock; ++i) {
    const auto mark = samples.start();
    session_send(*pair.a, protocol::Ping{std::uint64_t(i)});
    auto event = co_await next_event(pair.a_events.second, wakeup);
    samples.stop(mark);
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

// The floor: a 2-byte length and a payload of a Ping frame's size, there and back.
constexpr std::size_t kPayload = 28;

asio::awaitable<void> echo(tcp::socket& s) {
  std::array<std::uint8_t, 2 + kPayload> frame{};
  for (;;) {
    co_await asio::async_read(s, asio::buffer(frame), asio::use_awaitable);
    co_await asio::async_write(s, asio::buffer(frame), asio::use_awaitable);
  }
}

asio::awaitable<void> ask_block(tcp::socket& s, Samples& samples) {
  std::array<std::uint8_t, 2 + kPayload> frame{0, kPayload};
  for (int i = 0; i < kPerBlock; ++i) {
    const auto mark = samples.start();
    co_await asio::async_write(s, asio::buffer(frame), asio::use_awaitable);
    co_await asio::async_read(s, asio::buffer(frame), asio::use_awaitable);
    samples.stop(mark);
  }
}

// A connected pair of bare sockets with the sessions' socket options.
struct BarePair {
  explicit BarePair(asio::io_context& io) : a(io), b(io) {
    tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    a.connect(listener.local_endpoint());
    listener.accept(b);
    (void)set_stream_options(a);
    (void)set_stream_options(b);
  }

  tcp::socket a, b;
};

void BM_RoundTrip(benchmark::State& state) {
  const auto io_threads = static_cast<unsigned>(state.range(0));
  bench::SessionPair pair(io_threads);
  BarePair bare(pair.io);
  auto wakeup = std::make_shared<Wakeup>(pair.io.get_executor());
  pair.a_events.second.wake_on_arrival(wakeup);
  asio::co_spawn(pair.io, pong_side(pair), asio::detached);
  asio::co_spawn(pair.io, echo(bare.b), asio::detached);
  for (auto _ : state) {
    Samples session, floor;
    for (int block = 0; block < kBlocks; ++block) {
      run_block(pair.io, ping_block(pair, *wakeup, session), session);
      run_block(pair.io, ask_block(bare.a, floor), floor);
    }
    report(state, session, floor);
  }
}
BENCHMARK(BM_RoundTrip)->Arg(1)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
