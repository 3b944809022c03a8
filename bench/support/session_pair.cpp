/*
 * Builds a pair of live sessions over one TCP connection, and times the transport cipher on its
 * own. The constructor starts the io threads, spawns an accept on b's side and a dial on a's,
 * busy-waits on one channel for both results, then starts a session per connection. The destructor
 * drops the sessions before it stops and joins the threads. The cipher helpers seal 65519-byte
 * frames with a fixed key and a rising nonce.
 */
#include "support/session_pair.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/crypto/noise.hpp"
#include "quolla-core/net/connection.hpp"

namespace quolla::bench {

using namespace quolla::net;
using asio::ip::tcp;

namespace {

// Each call makes a new key pair, so the two ends never share an identity.
IdentityRef identity() { return std::make_shared<const StoredIdentity>(generate_keypair().value()); }

asio::awaitable<void> accept_one(tcp::acceptor& listener, ConnEventSink events) {
  auto socket = co_await listener.async_accept(asio::use_awaitable);
  set_keepalive(socket);
  const auto peer = socket.remote_endpoint();
  co_await accept_task(std::move(socket), peer, identity(), std::move(events));
}

// connect_task's steps on a socket made beforehand.
asio::awaitable<void> dial(tcp::socket socket, tcp::endpoint to, ConnEventSink events) {
  asio::error_code ec;
  // A failed connect lands in ec instead of throwing, so it reaches the channel as ConnectFailed
  // and the constructor throws it.
  co_await socket.async_connect(to, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    events(ConnectFailed{conn_kind::Pair{}, ec.message()});
    co_return;
  }
  set_keepalive(socket);
  const auto own = identity();
  auto made = co_await noise_handshake(std::move(socket), *own, true);
  if (made) events(Connected{conn_kind::Pair{}, std::make_unique<Connection>(std::move(*made))});
  else events(ConnectFailed{conn_kind::Pair{}, made.error().message});
}

}  // namespace

Route loopback_route() {
  return {[](asio::io_context& io) { return tcp::acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)); },
          [](asio::io_context& io) {
            tcp::socket socket(io);
            socket.open(tcp::v4());
            return socket;
          },
          asio::ip::address_v4::loopback()};
}

protocol::WireMsg take_message(Receiver<SessionEvent>& rx) {
  auto e = take(rx);
  if (auto* m = std::get_if<session_event::Message>(&e)) return std::move(m->message);
  throw std::runtime_error(std::get<session_event::Closed>(e).reason);
}

SessionPair::SessionPair(unsigned io_threads, bool apart, const Route& route)
    : io(static_cast<int>(io_threads)),
      io_b(static_cast<int>(io_threads)),
      work(io.get_executor()),
      work_b(io_b.get_executor()) {
  // When apart, each pass starts one thread per context, giving io_threads threads on each side;
  // otherwise io_b gets none and b's side uses io.
  for (unsigned i = 0; i < io_threads; ++i) {
    threads.emplace_back([this] { io.run(); });
    if (apart) threads.emplace_back([this] { io_b.run(); });
  }
  auto& b_side = apart ? io_b : io;
  tcp::acceptor listener = route.listen(b_side);
  auto conn = make_unbounded<ConnEvent>();
  asio::co_spawn(b_side, accept_one(listener, sink_into(conn.first)), asio::detached);
  asio::co_spawn(io, dial(route.open(io), {route.to, listener.local_endpoint().port()}, sink_into(conn.first)),
                 asio::detached);
  // Two events arrive, one per end, in either order; the initiator flag, which dial's handshake
  // sets, picks a or b and the session id 1 or 2.
  for (int i = 0; i < 2; ++i) {
    auto event = take(conn.second);
    if (auto* failed = std::get_if<ConnectFailed>(&event)) throw std::runtime_error(failed->error);
    auto& c = std::get<Connected>(event).connection;
    auto& events = c->initiator ? a_events : b_events;
    (c->initiator ? a : b)
        .emplace(start_session(std::move(*c), c->initiator ? 1 : 2, std::chrono::seconds(60), events.first, counters));
  }
}

// The sessions are dropped while the threads still run; releasing the guards and stopping the
// contexts then lets run() return, so the joins finish.
SessionPair::~SessionPair() {
  a.reset();
  b.reset();
  work.reset();
  work_b.reset();
  io.stop();
  io_b.stop();
  for (auto& t : threads) t.join();
}

namespace {

// Frames of the largest plaintext, sealed one after the other.
struct FrameSealer {
  FrameSealer() { key.bytes.fill(7); }
  void seal() { benchmark::DoNotOptimize(crypto::encrypt(key, nonce++, plaintext, out)); }

  crypto::CipherKey key;
  // The 65535 output bytes hold the 65519-byte plaintext plus 16 more for the tag.
  std::vector<std::uint8_t> plaintext = std::vector<std::uint8_t>(65519, 0x5a);
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(65535);
  std::uint64_t nonce = 0;
};

}  // namespace

void chacha_poly_frames(benchmark::State& state) {
  FrameSealer sealer;
  for (auto _ : state) sealer.seal();
  state.SetBytesProcessed(state.iterations() * std::int64_t(sealer.plaintext.size()));
}

double chacha_poly_speed(std::size_t bytes) {
  FrameSealer sealer;
  // The count is at least one whole frame: for 64 MiB, 67108864 / 65519 rounds down to 1024
  // frames.
  const std::size_t frames = std::max<std::size_t>(1, bytes / sealer.plaintext.size());
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < frames; ++i) sealer.seal();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return double(frames * sealer.plaintext.size()) / took.count();
}

double cipher_speed_on(SessionPair& pair) {
  constexpr std::size_t kBytes = 64 << 20;
  std::promise<double> a, b;
  // Both measurements run at once; waiting on both futures before returning keeps the promises
  // captured by reference alive.
  asio::post(pair.io, [&] { a.set_value(chacha_poly_speed(kBytes)); });
  asio::post(pair.io_b, [&] { b.set_value(chacha_poly_speed(kBytes)); });
  return (a.get_future().get() + b.get_future().get()) / 2;
}

double median(std::vector<double> values) {
  // The vector is taken by value, so the caller's order is untouched; for four values, index 2 is
  // the upper middle.
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace quolla::bench
