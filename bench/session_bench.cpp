// A session pair on loopback: small-message round trips, input-message rates, bulk throughput,
// and the raw cipher speed beside it. The benchmark thread plays both engines.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <benchmark/benchmark.h>

#include "quolla-core/crypto/noise.hpp"
#include "quolla-core/net/connection.hpp"
#include "quolla-core/net/session.hpp"

namespace {

using namespace quolla;
using namespace quolla::net;
using asio::ip::tcp;
using protocol::WireMsg;
using Clock = std::chrono::steady_clock;

IdentityRef identity() {
  return std::make_shared<const StoredIdentity>(generate_keypair().value());
}

asio::awaitable<void> accept_one(tcp::acceptor& listener, ConnEventSink events) {
  auto socket = co_await listener.async_accept(asio::use_awaitable);
  set_keepalive(socket);
  const auto peer = socket.remote_endpoint();
  co_await accept_task(std::move(socket), peer, identity(), std::move(events));
}

template <class T>
T take(Receiver<T>& rx) {
  for (;;)
    if (auto item = rx.try_receive()) return std::move(*item);
}

WireMsg take_message(Receiver<SessionEvent>& rx) {
  auto e = take(rx);
  if (auto* m = std::get_if<session_event::Message>(&e)) return std::move(m->message);
  throw std::runtime_error(std::get<session_event::Closed>(e).reason);
}

// Two sessions over one loopback connection, on an io_context of two threads.
struct Pair {
  Pair() : work(io.get_executor()) {
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    auto conn = make_unbounded<ConnEvent>();
    asio::co_spawn(io, accept_one(listener, sink_into(conn.first)), asio::detached);
    asio::co_spawn(io, connect_task(listener.local_endpoint(), conn_kind::Pair{}, identity(), sink_into(conn.first)),
                   asio::detached);
    for (int i = 0; i < 2; ++i) {
      auto event = take(conn.second);
      auto& c = std::get<Connected>(event).connection;
      auto& events = c->initiator ? a_events : b_events;
      (c->initiator ? a : b).emplace(start_session(std::move(*c), c->initiator ? 1 : 2, std::chrono::seconds(60),
                                                   events.first, counters));
    }
  }
  ~Pair() {
    a.reset();
    b.reset();
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::vector<std::thread> threads;
  std::shared_ptr<ByteCounters> counters = std::make_shared<ByteCounters>();
  std::pair<UnboundedSender<SessionEvent>, Receiver<SessionEvent>> a_events = make_unbounded<SessionEvent>();
  std::pair<UnboundedSender<SessionEvent>, Receiver<SessionEvent>> b_events = make_unbounded<SessionEvent>();
  std::optional<SessionHandle> a, b;
};

// Ping from one side, Pong from the other, one at a time.
void BM_RoundTrip(benchmark::State& state) {
  Pair pair;
  std::vector<double> micros;
  std::uint64_t i = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    session_send(*pair.a, protocol::Ping{++i});
    auto ping = take_message(pair.b_events.second);
    session_send(*pair.b, protocol::Pong{std::get<protocol::Ping>(ping).time_ms});
    benchmark::DoNotOptimize(take_message(pair.a_events.second));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_RoundTrip)->Iterations(20000)->UseRealTime();

// A burst of input messages followed by a marker; the rate counts messages queued. PointerTo
// runs collapse in the writer, PointerBy never does.
template <class Input>
void BM_InputBurst(benchmark::State& state) {
  Pair pair;
  constexpr int kBurst = 10000;
  std::int64_t delivered = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) session_send(*pair.a, Input{double(i), double(i)});
    session_send(*pair.a, protocol::Leave{});
    while (!std::holds_alternative<protocol::Leave>(take_message(pair.b_events.second))) ++delivered;
  }
  state.counters["msgs_per_s"] =
      benchmark::Counter(double(kBurst) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["delivered_per_burst"] = double(delivered) / double(state.iterations());
}
BENCHMARK_TEMPLATE(BM_InputBurst, protocol::PointerTo)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_InputBurst, protocol::PointerBy)->UseRealTime()->Unit(benchmark::kMillisecond);

asio::awaitable<void> send_chunks(BoundedSender<WireMsg> bulk, int count) {
  for (int i = 0; i < count; ++i) {
    WireMsg chunk = protocol::Chunk{1, 0, protocol::Bytes(64 * 1024, 0x5a)};
    (void)co_await bulk.send(std::move(chunk));
  }
}

// File data through the waiting bulk send, 64 KiB per Chunk.
void BM_BulkChunks(benchmark::State& state) {
  Pair pair;
  constexpr int kChunks = 256;  // 16 MiB per iteration
  for (auto _ : state) {
    asio::co_spawn(pair.io, send_chunks(pair.a->bulk, kChunks), asio::detached);
    for (int i = 0; i < kChunks; ++i) benchmark::DoNotOptimize(take_message(pair.b_events.second));
  }
  state.SetBytesProcessed(state.iterations() * kChunks * 64 * 1024);
}
BENCHMARK(BM_BulkChunks)->UseRealTime()->Unit(benchmark::kMillisecond);

// The transport cipher alone, on frames of the largest plaintext.
void BM_ChaChaPolyFrames(benchmark::State& state) {
  crypto::CipherKey key;
  key.bytes.fill(7);
  std::vector<std::uint8_t> plaintext(65519, 0x5a), out(65535);
  std::uint64_t nonce = 0;
  for (auto _ : state) benchmark::DoNotOptimize(crypto::encrypt(key, nonce++, plaintext, out));
  state.SetBytesProcessed(state.iterations() * std::int64_t(plaintext.size()));
}
BENCHMARK(BM_ChaChaPolyFrames);

}  // namespace
