#pragma once
// A computer played by the test: it dials an engine on loopback, proves its own key in the
// handshake and runs a real session, over which the test sends whatever messages it crafts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "quolla-core/config/identity.hpp"
#include "quolla-core/net/session.hpp"

namespace quolla::test {

class RawPeer {
 public:
  // A computer of its own, or another connection of the computer whose identity is given.
  explicit RawPeer(net::IdentityRef identity = nullptr);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  const net::IdentityRef& identity() const { return identity_; }
  const crypto::PublicKey& public_key() const { return identity_->public_key; }
  const std::string& id() const { return id_; }

  // Dials 127.0.0.1:port (from the address given, else the system's choice) and runs the
  // handshake; the error text when that fails.
  Result<void> connect(std::uint16_t port);
  Result<void> connect_from(const asio::ip::address_v4& from, std::uint16_t port);
  // Listens on 127.0.0.1 for one connection, to be taken with accepted(); gives the port.
  std::uint16_t listen();
  // The connection to the listener with its handshake done; the error text when that failed.
  Result<void> accepted();
  void send(protocol::WireMsg message);
  // On the bulk queue, as an engine sends Offers and Chunks: for a message larger than the
  // ordinary queue holds. The queue must have room.
  void send_bulk(protocol::WireMsg message);
  // The next message that satisfies pred (the others are skipped); none when the session ended
  // or the time ran out first.
  std::optional<protocol::WireMsg> next(std::function<bool(const protocol::WireMsg&)> pred,
                                        std::chrono::milliseconds limit = std::chrono::seconds(5));
  template <class M> std::optional<M> next_of(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto m = next([](const protocol::WireMsg& w) { return std::holds_alternative<M>(w); }, limit);
    if (!m) return std::nullopt;
    return std::get<M>(std::move(*m));
  }
  // Whether the engine ended the session within the time limit; messages before the end are
  // skipped.
  bool closed(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Ends the session from this side, as a link that goes away: the engine's read ends.
  void hang_up();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  // Makes the session of a finished handshake.
  Result<void> take(net::ConnEvent event);

  net::IdentityRef identity_;
  std::string id_;
  std::shared_ptr<net::ByteCounters> counters_ = std::make_shared<net::ByteCounters>();
  std::pair<net::UnboundedSender<net::SessionEvent>, net::Receiver<net::SessionEvent>> events_ =
      net::make_unbounded<net::SessionEvent>();
  std::optional<net::SessionHandle> session_;
  std::optional<std::future<net::ConnEvent>> incoming_;
  bool ended_ = false;
};

// A Hello such as an engine of the same version sends: protocol 1, no screens, an empty layout.
protocol::Hello hello_from(const RawPeer& peer, std::string name);

}  // namespace quolla::test
