// The engines' heartbeat round trip: two pre-paired engines in one process on loopback, each
// sending its Ping once a second as it runs, timed by the engine itself (its trace line per Pong).
// Beside it in the same run, the floor: a bare round trip of as many bytes over loopback TCP
// (blocking sockets, no delay) at the same spacing, once a second, so that both find the
// processor equally asleep.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "quolla-core/log.hpp"
#include "support/engine_row.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace quolla;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto kSpacing = std::chrono::seconds(1);
// About a Ping's frame: the length, the message and the tag.
constexpr std::size_t kFrameBytes = 27;

// The engines' round trips in microseconds, from their trace lines "round trip to {id}: {n} us".
std::vector<double> heartbeat_us(const test::LogCapture& log) {
  std::vector<double> out;
  const std::string mark = "round trip to ";
  for (const auto& line : log.lines()) {
    auto at = line.find(mark);
    if (at == std::string::npos) continue;
    auto colon = line.find(": ", at);
    if (colon == std::string::npos) continue;
    out.push_back(std::stod(line.substr(colon + 2)));
  }
  return out;
}

// Bare round trips, one per spacing, until `until`.
std::vector<double> bare_round_trips(Clock::time_point until) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();
  for (auto* s : {&client, &server}) s->set_option(tcp::no_delay(true));
  std::thread echo([&] {
    std::array<char, kFrameBytes> frame{};
    asio::error_code ec;
    while (asio::read(server, asio::buffer(frame), ec) == frame.size() && !ec)
      asio::write(server, asio::buffer(frame), ec);
  });
  std::vector<double> us;
  std::array<char, kFrameBytes> frame{};
  while (Clock::now() + kSpacing < until) {
    std::this_thread::sleep_for(kSpacing);
    const auto t0 = Clock::now();
    asio::write(client, asio::buffer(frame));
    asio::read(client, asio::buffer(frame));
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  client.shutdown(tcp::socket::shutdown_both);
  echo.join();
  return us;
}

double at(std::vector<double>& v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * double(v.size())))];
}

void BM_HeartbeatRoundTrip(benchmark::State& state) {
  const auto run_for = std::chrono::seconds(state.range(0));
  for (auto _ : state) {
    test::LogCapture log;
    log::set_filter("warn,quolla_core::engine::peers=trace");
    test::EngineRow row(2);
    if (auto started = row.start(); !started) {
      state.SkipWithError(started.error().message.c_str());
      return;
    }
    auto bare = bare_round_trips(Clock::now() + run_for);
    auto engines = heartbeat_us(log);
    log::set_filter("warn");
    if (engines.empty() || bare.empty()) {
      state.SkipWithError("no round trips");
      return;
    }
    state.counters["engine_p50_us"] = at(engines, 0.5);
    state.counters["engine_p90_us"] = at(engines, 0.9);
    state.counters["engine_samples"] = double(engines.size());
    state.counters["bare_p50_us"] = at(bare, 0.5);
    state.counters["bare_p90_us"] = at(bare, 0.9);
    state.counters["ratio_p50"] = at(engines, 0.5) / at(bare, 0.5);
  }
}
BENCHMARK(BM_HeartbeatRoundTrip)->Arg(30)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
