#include "support/session_pair.hpp"

#include <chrono>
#include <stdexcept>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>

#include "quolla-core/crypto/noise.hpp"
#include "quolla-core/net/connection.hpp"

namespace quolla::bench {

using namespace quolla::net;
using asio::ip::tcp;

namespace {

IdentityRef identity() { return std::make_shared<const StoredIdentity>(generate_keypair().value()); }

asio::awaitable<void> accept_one(tcp::acceptor& listener, ConnEventSink events) {
  auto socket = co_await listener.async_accept(asio::use_awaitable);
  set_keepalive(socket);
  const auto peer = socket.remote_endpoint();
  co_await accept_task(std::move(socket), peer, identity(), std::move(events));
}

}  // namespace

protocol::WireMsg take_message(Receiver<SessionEvent>& rx) {
  auto e = take(rx);
  if (auto* m = std::get_if<session_event::Message>(&e)) return std::move(m->message);
  throw std::runtime_error(std::get<session_event::Closed>(e).reason);
}

SessionPair::SessionPair(unsigned io_threads, bool apart)
    : io(static_cast<int>(io_threads)),
      io_b(static_cast<int>(io_threads)),
      work(io.get_executor()),
      work_b(io_b.get_executor()) {
  for (unsigned i = 0; i < io_threads; ++i) {
    threads.emplace_back([this] { io.run(); });
    if (apart) threads.emplace_back([this] { io_b.run(); });
  }
  auto& b_side = apart ? io_b : io;
  tcp::acceptor listener(b_side, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  auto conn = make_unbounded<ConnEvent>();
  asio::co_spawn(b_side, accept_one(listener, sink_into(conn.first)), asio::detached);
  asio::co_spawn(io, connect_task(listener.local_endpoint(), conn_kind::Pair{}, identity(), sink_into(conn.first)),
                 asio::detached);
  for (int i = 0; i < 2; ++i) {
    auto event = take(conn.second);
    auto& c = std::get<Connected>(event).connection;
    auto& events = c->initiator ? a_events : b_events;
    (c->initiator ? a : b)
        .emplace(start_session(std::move(*c), c->initiator ? 1 : 2, std::chrono::seconds(60), events.first, counters));
  }
}

SessionPair::~SessionPair() {
  a.reset();
  b.reset();
  work.reset();
  work_b.reset();
  io.stop();
  io_b.stop();
  for (auto& t : threads) t.join();
}

void chacha_poly_frames(benchmark::State& state) {
  crypto::CipherKey key;
  key.bytes.fill(7);
  std::vector<std::uint8_t> plaintext(65519, 0x5a), out(65535);
  std::uint64_t nonce = 0;
  for (auto _ : state) benchmark::DoNotOptimize(crypto::encrypt(key, nonce++, plaintext, out));
  state.SetBytesProcessed(state.iterations() * std::int64_t(plaintext.size()));
}

}  // namespace quolla::bench
