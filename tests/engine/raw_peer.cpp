#include "engine/raw_peer.hpp"

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/detached.hpp>

#include "quolla-core/net/connection.hpp"

namespace quolla::test {

using namespace std::chrono_literals;

RawPeer::RawPeer() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {
  auto made = generate_keypair();
  if (!made) throw std::runtime_error(made.error().message);
  identity_ = std::make_shared<const StoredIdentity>(std::move(*made));
  id_ = identity_device_id(*identity_);
}

RawPeer::~RawPeer() {
  session_.reset();
  work_.reset();
  io_.stop();
  thread_.join();
}

Result<void> RawPeer::connect(std::uint16_t port) {
  std::promise<net::ConnEvent> result;
  auto done = result.get_future();
  asio::co_spawn(io_,
                 net::connect_task({asio::ip::address_v4::loopback(), port}, net::conn_kind::Pair{}, identity_,
                                   [&result](net::ConnEvent e) { result.set_value(std::move(e)); }),
                 asio::detached);
  auto event = done.get();
  if (auto* failed = std::get_if<net::ConnectFailed>(&event)) return fail(failed->error);
  // The engine says nothing on a pairing-only session; the test decides how long to listen.
  session_ = net::start_session(std::move(*std::get<net::Connected>(event).connection), 1, 60s, events_.first,
                                counters_);
  return {};
}

void RawPeer::send(protocol::WireMsg message) { net::session_send(*session_, std::move(message)); }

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

bool RawPeer::closed(std::chrono::milliseconds limit) {
  (void)next([](const protocol::WireMsg&) { return false; }, limit);
  return ended_;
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
