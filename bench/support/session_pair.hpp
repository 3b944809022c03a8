#pragma once
// Two live sessions over one loopback connection, for benchmarks that play both engines, and the
// raw transport cipher to measure them against.
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/net/session.hpp"

namespace quolla::bench {

// Busy-waits for the next item.
template <class T> T take(net::Receiver<T>& rx) {
  for (;;)
    if (auto item = rx.try_receive()) return std::move(*item);
}

// The next message a session delivered; throws when it closed instead.
protocol::WireMsg take_message(net::Receiver<net::SessionEvent>& rx);

// Where a pair's connection runs: b's listening socket and a's socket, each made on its side's
// io_context (the two may be in network namespaces of their own), and the address a dials.
struct Route {
  std::function<asio::ip::tcp::acceptor(asio::io_context&)> listen;
  std::function<asio::ip::tcp::socket(asio::io_context&)> open;
  asio::ip::address_v4 to;
};
// Both on loopback.
Route loopback_route();

// Sessions a (the initiator) and b, on an io_context of io_threads threads (the program runs
// one). Apart, b has an io_context and threads of its own, as another computer would.
struct SessionPair {
  explicit SessionPair(unsigned io_threads = 1, bool apart = false, const Route& route = loopback_route());
  ~SessionPair();

  asio::io_context io;    // a's side
  asio::io_context io_b;  // b's side when apart
  asio::executor_work_guard<asio::io_context::executor_type> work;
  asio::executor_work_guard<asio::io_context::executor_type> work_b;
  std::vector<std::thread> threads;
  std::shared_ptr<net::ByteCounters> counters = std::make_shared<net::ByteCounters>();
  std::pair<net::UnboundedSender<net::SessionEvent>, net::Receiver<net::SessionEvent>> a_events =
      net::make_unbounded<net::SessionEvent>();
  std::pair<net::UnboundedSender<net::SessionEvent>, net::Receiver<net::SessionEvent>> b_events =
      net::make_unbounded<net::SessionEvent>();
  std::optional<net::SessionHandle> a, b;
};

// The transport cipher alone on one core, on frames of the largest plaintext.
void chacha_poly_frames(benchmark::State& state);
// The same cipher's speed, in bytes per second, over about `bytes` of such frames on the calling
// thread.
double chacha_poly_speed(std::size_t bytes);

// The cipher's speed on both sides' io threads at once, each sealing on its own core as it does
// in a transfer; their mean. The pair must be apart.
double cipher_speed_on(SessionPair& pair);

// The middle value (the upper one of an even count).
double median(std::vector<double> values);

}  // namespace quolla::bench
