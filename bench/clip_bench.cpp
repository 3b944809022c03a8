// A 64 MB picture crossing on loopback while a 1 kHz Ping stream runs on the same session, in
// both directions between an engine and a peer played by the benchmark (it sends the pings and
// times each Pong from the picture's start until 200 ms after it arrived), the same stream with
// no picture as the floor, and the picture from one engine's clipboard to another's. Run in
// Release.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "quolla-core/net/connection.hpp"
#include "quolla-core/net/session.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/images.hpp"

namespace {

using namespace quolla;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// 4000 x 4000 pixels of noise: a PNG of about 64 MB, made once and shared by every run, as a
// computer's clipboard content is shared by the messages that carry it.
const SharedBytes& picture_png() {
  static const SharedBytes png(test::png(4000, 4000, 1));
  return png;
}

std::uint64_t micros() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

// The other computer, played here: a real session to the engine, pinging it every millisecond.
class Pinger {
 public:
  Pinger() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~Pinger() {
    stop_pinging();
    session_.reset();
    work_.reset();
    io_.stop();
    thread_.join();
  }
  const net::IdentityRef& identity() const { return identity_; }

  void connect(std::uint16_t port) {
    auto result = std::make_shared<std::promise<net::ConnEvent>>();
    auto done = result->get_future();
    asio::co_spawn(io_,
                   net::connect_task({asio::ip::address_v4::loopback(), port}, net::conn_kind::Pair{}, identity_,
                                     [result](net::ConnEvent e) { result->set_value(std::move(e)); }),
                   asio::detached);
    auto event = done.get();
    session_ = net::start_session(std::move(*std::get<net::Connected>(event).connection), 1, 60s, events_.first,
                                  std::make_shared<net::ByteCounters>());
    protocol::Hello h;
    h.id = identity_device_id(*identity_);
    h.name = "Pinger";
    h.os = Os::linux;
    h.version = "1.0.0";
    h.protocol = protocol::kProtocolVersion;
    h.port = 9;
    net::session_send(*session_, std::move(h));
    asio::co_spawn(io_, receive(), asio::detached);
  }
  void send(protocol::WireMsg m) { net::session_send(*session_, std::move(m)); }

  void start_pinging() {
    pinging_ = true;
    pinger_ = std::thread([this] {
      auto next = Clock::now();
      while (pinging_) {
        send(protocol::Ping{micros()});
        next += 1ms;
        std::this_thread::sleep_until(next);
      }
    });
  }
  void stop_pinging() {
    pinging_ = false;
    if (pinger_.joinable()) pinger_.join();
  }
  std::vector<double> rtts_ms() {
    std::lock_guard lock(mutex_);
    return rtts_;
  }
  // Round trips count from here on: the start of the session is not what is measured.
  void clear_rtts() {
    std::lock_guard lock(mutex_);
    rtts_.clear();
  }
  std::atomic<std::uint64_t> clip_arrived_us{0};

 private:
  asio::awaitable<void> receive() {
    while (auto event = co_await events_.second.receive()) {
      auto* m = std::get_if<net::session_event::Message>(&*event);
      if (!m) co_return;
      if (auto* pong = std::get_if<protocol::Pong>(&m->message)) {
        std::lock_guard lock(mutex_);
        rtts_.push_back(static_cast<double>(micros() - pong->time_ms) / 1000.0);
      } else if (auto* clip = std::get_if<protocol::ClipContent>(&m->message)) {
        last_clip_ = std::move(*clip);
        clip_arrived_us = micros();
      }
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  net::IdentityRef identity_ = std::make_shared<const StoredIdentity>(generate_keypair().value());
  std::optional<net::SessionHandle> session_;
  std::pair<net::UnboundedSender<net::SessionEvent>, net::Receiver<net::SessionEvent>> events_ =
      net::make_unbounded<net::SessionEvent>();
  std::atomic<bool> pinging_{false};
  std::thread pinger_;
  std::mutex mutex_;
  std::vector<double> rtts_;
  protocol::ClipContent last_clip_;  // kept, as an engine keeps the content it received
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void configure(test::EngineFixture& f) {
  f.allow_discovery = false;
  f.settings.clipboard.max_image_mb = 128;
}

// The time of the first change of a clipboard after `armed`.
struct ChangeTime {
  explicit ChangeTime(sim::SimClipboard& clip) {
    clip.watch_clipboard([this] {
      std::uint64_t none = 0;
      at.compare_exchange_strong(none, micros());
    });
  }
  std::atomic<std::uint64_t> at{0};
};

// What the runs of one case measured so far: its figures are over all of them.
struct Totals {
  std::vector<double> rtts;
  double seconds = 0;
  int runs = 0;
};

void report(benchmark::State& state, Totals& totals, Pinger& peer, std::uint64_t start_us, std::uint64_t end_us) {
  const double seconds = static_cast<double>(end_us - start_us) / 1e6;
  state.SetIterationTime(seconds);
  auto run_rtts = peer.rtts_ms();
  totals.rtts.insert(totals.rtts.end(), run_rtts.begin(), run_rtts.end());
  totals.seconds += seconds;
  ++totals.runs;
  const auto& rtts = totals.rtts;
  state.counters["image_s"] = totals.seconds / totals.runs;
  state.counters["pings"] = static_cast<double>(rtts.size());
  state.counters["ping_p50_ms"] = percentile(rtts, 0.50);
  state.counters["ping_p99_ms"] = percentile(rtts, 0.99);
  state.counters["ping_max_ms"] = percentile(rtts, 1.0);
}

// An engine and the peer played here, with a session between them and the pings running.
struct EngineAndPinger {
  test::EngineFixture engine;
  Pinger peer;
  bool start() {
    configure(engine);
    engine.trust(peer.identity()->public_key, "Pinger", std::nullopt);
    if (!engine.start()) return false;
    peer.connect(engine.handle().port());
    if (!engine.poll_state(test::other_connected)) return false;
    peer.start_pinging();
    std::this_thread::sleep_for(200ms);  // the stream runs before the picture goes
    peer.clear_rtts();
    return true;
  }
  // Lets the stream run on a little after the picture arrived, then reports.
  void finish(benchmark::State& state, Totals& totals, std::uint64_t start_us, std::uint64_t end_us) {
    std::this_thread::sleep_for(200ms);
    peer.stop_pinging();
    report(state, totals, peer, start_us, end_us);
  }
};

// The floor: the same Ping stream with no picture crossing, for as long as a picture takes.
void BM_PingsAlone(benchmark::State& state) {
  Totals totals;
  for (auto _ : state) {
    EngineAndPinger run;
    if (!run.start()) return state.SkipWithError("no session");
    const auto start = micros();
    std::this_thread::sleep_for(600ms);
    run.finish(state, totals, start, micros());
  }
}

// The peer sends the picture; the engine writes it to its clipboard.
void BM_PictureToEngine(benchmark::State& state) {
  const auto& png = picture_png();
  Totals totals;
  for (auto _ : state) {
    EngineAndPinger run;
    ChangeTime written(*run.engine.clipboard);
    if (!run.start()) return state.SkipWithError("no session");
    const auto start = micros();
    run.peer.send(protocol::ClipContent{{protocol::Image{png}}});
    if (!test::eventually([&] { return written.at != 0; }, 60s)) return state.SkipWithError("picture never arrived");
    run.finish(state, totals, start, written.at);
  }
}

// The engine reads the picture from its clipboard and sends it to the peer.
void BM_PictureFromEngine(benchmark::State& state) {
  const auto& png = picture_png();
  Totals totals;
  for (auto _ : state) {
    EngineAndPinger run;
    if (!run.start()) return state.SkipWithError("no session");
    const auto start = micros();
    run.engine.clipboard->copy({std::nullopt, std::nullopt, std::nullopt, png, {}});
    if (!test::eventually([&] { return run.peer.clip_arrived_us != 0; }, 60s))
      return state.SkipWithError("picture never arrived");
    run.finish(state, totals, start, run.peer.clip_arrived_us);
  }
}

// Copied on one engine's clipboard, pasted on the other's: debounce, read, send, write.
void BM_PictureBetweenEngines(benchmark::State& state) {
  const auto& png = picture_png();
  for (auto _ : state) {
    test::EngineFixture a, b;
    configure(a);
    configure(b);
    test::pre_pair(a, b);
    if (!a.start() || !b.start()) return state.SkipWithError("engines did not start");
    if (!a.poll_state(test::other_connected) || !b.poll_state(test::other_connected))
      return state.SkipWithError("no session");
    ChangeTime written(*b.clipboard);
    const auto start = micros();
    a.clipboard->copy({std::nullopt, std::nullopt, std::nullopt, png, {}});
    if (!test::eventually([&] { return written.at != 0; }, 60s)) return state.SkipWithError("picture never arrived");
    state.SetIterationTime(static_cast<double>(written.at - start) / 1e6);
    state.counters["image_s"] = static_cast<double>(written.at - start) / 1e6;
  }
}

BENCHMARK(BM_PingsAlone)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureToEngine)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureFromEngine)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureBetweenEngines)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
