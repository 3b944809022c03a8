// The road of one pointer movement: a hook motion event on engine A to the injection on engine B,
// two engines on loopback in one process with simulated platforms. Beside it, in the same run, the
// floor: bare loopback TCP carrying a frame of the same size, one way and there and back. Last, a
// steady 8,000 motion events per second for 10 s, with the processor time each side used.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "quolla-core/net/protocol.hpp"
#include "support/engine_row.hpp"

namespace {

using namespace quolla;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kEvents = 100'000;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void report_percentiles(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p90_us"] = us[us.size() * 90 / 100];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["max_us"] = us.back();
}

// Two engines side by side with the pointer already on B; every injection on B is counted.
struct Crossed {
  test::EngineRow row{2};
  std::atomic<std::uint64_t> moves{0};
  std::atomic<Clock::rep> last_move_at{0};

  Crossed() {
    if (auto started = row.start(); !started) throw std::runtime_error(started.error().message);
    row.sim(1).on_inject([this](const platform::InjectEvent& e) {
      if (!std::holds_alternative<platform::inject::MoveAbs>(e)) return;
      last_move_at.store(Clock::now().time_since_epoch().count());
      moves.fetch_add(1);
    });
    row.sim(0).user_move(1900, 500);
    row.sim(0).user_move_by(30, 0);
    if (!test::eventually([&] { return moves.load() == 1; })) throw std::runtime_error("the pointer did not cross");
  }
  // One pixel right or left, alternately, so that the pointer never reaches an edge.
  void move(std::uint64_t i) { row.sim(0).user_move_by(i % 2 ? -1 : 1, 0); }
};

// The size of the frame that carries one PointerTo: the length prefix, the message, the tag.
std::size_t pointer_frame_size() { return 2 + protocol::encode_msg(protocol::PointerTo{1234.5, 678.0})->size() + 16; }

void BM_HookToInjection(benchmark::State& state) {
  Crossed c;
  std::vector<double> us;
  us.reserve(kEvents);
  std::uint64_t i = 0;
  for (auto _ : state) {
    const auto before = c.moves.load();
    const auto t0 = Clock::now();
    c.move(i++);
    while (c.moves.load(std::memory_order_acquire) == before) {
    }
    us.push_back(micros(Clock::duration(c.last_move_at.load()) - t0.time_since_epoch()));
  }
  report_percentiles(state, us);
}
BENCHMARK(BM_HookToInjection)->Iterations(kEvents)->UseRealTime();

// Two connected loopback TCP sockets with no delay, blocking.
struct BarePair {
  int client = -1, server = -1;
  BarePair() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0)
      throw std::runtime_error("no loopback listener");
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) throw std::runtime_error("no connection");
    server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~BarePair() {
    ::close(client);
    ::close(server);
  }
};

bool read_exactly(int fd, std::uint8_t* into, std::size_t n) {
  while (n > 0) {
    auto got = ::recv(fd, into, n, 0);
    if (got <= 0) return false;
    into += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// One frame-sized write on loopback until a reader thread has it, the same hand-over the input
// path makes from the hook's thread to the injecting one.
void BM_BareLoopbackOneWay(benchmark::State& state) {
  BarePair pair;
  const std::size_t size = pointer_frame_size();
  std::atomic<std::uint64_t> received{0};
  std::atomic<Clock::rep> received_at{0};
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(size);
    while (read_exactly(pair.server, buffer.data(), size)) {
      received_at.store(Clock::now().time_since_epoch().count());
      received.fetch_add(1, std::memory_order_release);
    }
  });
  std::vector<std::uint8_t> frame(size, 0x5a);
  std::vector<double> us;
  us.reserve(kEvents);
  for (auto _ : state) {
    const auto before = received.load();
    const auto t0 = Clock::now();
    if (::send(pair.client, frame.data(), size, 0) != static_cast<ssize_t>(size)) break;
    while (received.load(std::memory_order_acquire) == before) {
    }
    us.push_back(micros(Clock::duration(received_at.load()) - t0.time_since_epoch()));
  }
  ::shutdown(pair.client, SHUT_WR);
  reader.join();
  state.counters["frame_bytes"] = double(size);
  report_percentiles(state, us);
}
BENCHMARK(BM_BareLoopbackOneWay)->Iterations(kEvents)->UseRealTime();

// The same frame there and back on one thread, blocking.
void BM_BareLoopbackRoundTrip(benchmark::State& state) {
  BarePair pair;
  const std::size_t size = pointer_frame_size();
  std::thread echo([&] {
    std::vector<std::uint8_t> buffer(size);
    while (read_exactly(pair.server, buffer.data(), size)) ::send(pair.server, buffer.data(), size, 0);
  });
  std::vector<std::uint8_t> frame(size, 0x5a), back(size);
  std::vector<double> us;
  us.reserve(kEvents);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ::send(pair.client, frame.data(), size, 0);
    if (!read_exactly(pair.client, back.data(), size)) break;
    us.push_back(micros(Clock::now() - t0));
  }
  ::shutdown(pair.client, SHUT_WR);
  echo.join();
  report_percentiles(state, us);
}
BENCHMARK(BM_BareLoopbackRoundTrip)->Iterations(kEvents)->UseRealTime();

std::chrono::nanoseconds this_thread_cpu() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// A pointer stream at 8,000 events per second for 10 s: the share of one core each engine's
// threads used, the hook calls' own share on A, and how far B was behind at the end.
void BM_SteadyStream8kHz(benchmark::State& state) {
  constexpr auto kPeriod = std::chrono::microseconds(125);
  constexpr std::uint64_t kCount = 80'000;
  Crossed c;
  for (auto _ : state) {
    const auto a0 = c.row.engine(0).io_cpu_time(), b0 = c.row.engine(1).io_cpu_time();
    const auto moves0 = c.moves.load();
    std::chrono::nanoseconds hook_cpu{0};
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < kCount; ++i) {
      std::this_thread::sleep_until(start + i * kPeriod);
      const auto h0 = this_thread_cpu();
      c.move(i);
      hook_cpu += this_thread_cpu() - h0;
    }
    const auto sent_done = Clock::now();
    const auto wall = sent_done - start;
    // Whatever is still queued arrives within a moment; a backlog would show here.
    (void)test::eventually([&] {
      return Clock::now() - Clock::time_point(Clock::duration(c.last_move_at.load())) > std::chrono::milliseconds(50);
    });
    const double lag_us = micros(Clock::duration(c.last_move_at.load()) - sent_done.time_since_epoch());
    const double wall_ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count());
    state.counters["wall_s"] = wall_ns / 1e9;
    state.counters["rate_per_s"] = double(kCount) / (wall_ns / 1e9);
    state.counters["A_engine_pct"] = 100.0 * double((c.row.engine(0).io_cpu_time() - a0).count()) / wall_ns;
    state.counters["A_hook_pct"] = 100.0 * double(hook_cpu.count()) / wall_ns;
    state.counters["B_engine_pct"] = 100.0 * double((c.row.engine(1).io_cpu_time() - b0).count()) / wall_ns;
    state.counters["injected"] = double(c.moves.load() - moves0);
    state.counters["last_injection_after_last_event_us"] = std::max(0.0, lag_us);
  }
}
BENCHMARK(BM_SteadyStream8kHz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
