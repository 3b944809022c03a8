/*
 * RawPeer runs its own io_context on a thread, kept alive by a work guard. Coroutine results come
 * back to the calling thread through promises and futures. connect, connect_from and accepted all
 * end in take, which turns a finished handshake into a session whose events feed the events_
 * channel. next and closed poll that channel from the test thread.
 */
#include "engine/raw_peer.hpp"

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "quolla-core/net/connection.hpp"

namespace quolla::test {

using namespace std::chrono_literals;

namespace {

// Accepts one connection and runs the accepting side of the handshake, giving its outcome to the
// promise behind listen's future. The shared pointers keep the acceptor and promise alive after
// listen returns.
asio::awaitable<void> accept_one(std::shared_ptr<asio::ip::tcp::acceptor> acceptor, net::IdentityRef identity,
                                 std::shared_ptr<std::promise<net::ConnEvent>> result) {
  asio::ip::tcp::endpoint from;
  auto stream = co_await acceptor->async_accept(from, asio::use_awaitable);
  // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  net::ConnEventSink sink = [result](net::ConnEvent e) { result->set_value(std::move(e)); };
  co_await net::accept_task(std::move(stream), from, std::move(identity), std::move(sink));
}

}  // namespace

// Members start in declaration order, so the work guard exists before the thread calls io_.run.
// Without it, run would return at once for lack of work.
RawPeer::RawPeer(net::IdentityRef identity)
    : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }), identity_(std::move(identity)) {
  // With no identity given, a fresh keypair is made, and a failure to make one throws with its
  // message.
  if (!identity_) {
    auto made = generate_keypair();
    if (!made) throw std::runtime_error(made.error().message);
    identity_ = std::make_shared<const StoredIdentity>(std::move(*made));
  }
  id_ = identity_device_id(*identity_);
}

// The session is dropped while the io thread still runs. stop then makes run return despite any
// outstanding work, so join does not hang.
RawPeer::~RawPeer() {
  session_.reset();
  work_.reset();
  io_.stop();
  thread_.join();
}

// Blocks the caller on the future until connect_task reports an event through its callback.
Result<void> RawPeer::connect(std::uint16_t port) {
  auto result = std::make_shared<std::promise<net::ConnEvent>>();
  auto done = result->get_future();
  asio::co_spawn(io_,
                 net::connect_task({asio::ip::address_v4::loopback(), port}, net::conn_kind::Pair{}, identity_,
                                   [result](net::ConnEvent e) { result->set_value(std::move(e)); }),
                 asio::detached);
  return take(done.get());
}

// Binds the source address with port 0, so the system picks the port, then dials loopback. A
// failed handshake becomes ConnectFailed carrying its message.
Result<void> RawPeer::connect_from(const asio::ip::address_v4& from, std::uint16_t port) {
  auto dial = [](asio::ip::address_v4 from, std::uint16_t port,
                 net::IdentityRef identity) -> asio::awaitable<net::ConnEvent> {
    asio::ip::tcp::socket stream(co_await asio::this_coro::executor);
    stream.open(asio::ip::tcp::v4());
    stream.bind({from, 0});
    co_await stream.async_connect({asio::ip::address_v4::loopback(), port}, asio::use_awaitable);
    auto c = co_await net::noise_handshake(std::move(stream), *identity, true);
    if (!c) co_return net::ConnectFailed{net::conn_kind::Pair{}, c.error().message};
    co_return net::Connected{net::conn_kind::Pair{}, std::make_unique<net::Connection>(std::move(*c))};
  };
  auto done = asio::co_spawn(io_, dial(from, port, identity_), asio::use_future);
  return take(done.get());
}

// Port 0 lets the system choose the port, which is returned. listen must come before accepted,
// because accepted dereferences incoming_.
std::uint16_t RawPeer::listen() {
  auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(io_,
                                                            asio::ip::tcp::endpoint{asio::ip::address_v4::loopback(),
                                                                                    0});
  auto result = std::make_shared<std::promise<net::ConnEvent>>();
  incoming_ = result->get_future();
  asio::co_spawn(io_, accept_one(acceptor, identity_, result), asio::detached);
  return acceptor->local_endpoint().port();
}

Result<void> RawPeer::accepted() {
  // Waits at most 10 s for the handshake's outcome.
  if (incoming_->wait_for(10s) != std::future_status::ready) return fail("nobody connected");
  return take(incoming_->get());
}

// Only a Connected event reaches start_session, and any other event is taken to be one.
Result<void> RawPeer::take(net::ConnEvent event) {
  if (auto* failed = std::get_if<net::ConnectFailed>(&event)) return fail(failed->error);
  // The engine says nothing on a pairing-only session; the test decides how long to listen.
  session_ = net::start_session(std::move(*std::get<net::Connected>(event).connection), 1, 60s, events_.first,
                                counters_);
  return {};
}

void RawPeer::send(protocol::WireMsg message) { net::session_send(*session_, std::move(message)); }

// Throws when the bulk queue does not take the message, instead of waiting for room.
void RawPeer::send_bulk(protocol::WireMsg message) {
  if (session_->bulk.try_send(std::move(message)) != net::TrySend::sent) throw std::runtime_error("bulk queue full");
}

// Polls every 1 ms until the limit. Messages that fail pred are dropped and not kept for later
// calls. A Closed event sets ended_, so every later call returns none at once.
std::optional<protocol::WireMsg> RawPeer::next(std::function<bool(const protocol::WireMsg&)> pred,
                                               std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ended_ && std::chrono::steady_clock::now() < end) {
    auto event = events_.second.try_receive();
    if (!event) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    if (std::holds_alternative<net::session_event::Closed>(*event)) {
      ended_ = true;
      break;
    }
    auto& m = std::get<net::session_event::Message>(*event).message;
    if (pred(m)) return std::move(m);
  }
  return std::nullopt;
}

// No message matches the predicate, so next drains the channel until the session closes or the
// limit passes.
bool RawPeer::closed(std::chrono::milliseconds limit) {
  (void)next([](const protocol::WireMsg&) { return false; }, limit);
  return ended_;
}

// Setting ended_ makes next and closed return at once from now on.
void RawPeer::hang_up() {
  session_.reset();
  ended_ = true;
}

protocol::Hello hello_from(const RawPeer& peer, std::string name) {
  protocol::Hello h;
  h.id = peer.id();
  h.name = std::move(name);
  h.os = Os::linux;
  h.version = "1.0.0";
  h.port = 9;
  return h;
}

}  // namespace quolla::test
