#pragma once
// Turns a TCP connection into an authenticated, encrypted one: the outgoing connect, the Noise XX
// handshake on both sides, and the result handed to the engine. Whether the peer is welcome is
// the engine's decision; this only proves which static key the other side holds.
#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "quolla-core/config/identity.hpp"
#include "quolla-core/crypto/noise.hpp"
#include "quolla-core/net/conn_event.hpp"
#include "quolla-core/result.hpp"

namespace quolla::net {

inline constexpr std::chrono::milliseconds kConnectDeadline{4000};
inline constexpr std::chrono::milliseconds kHandshakeDeadline{10000};

// What a finished handshake yields.
struct Connection {
  asio::ip::tcp::socket stream;  // TCP_NODELAY and keep-alive set
  crypto::PublicKey remote_static{};
  crypto::Digest handshake_hash{};
  asio::ip::tcp::endpoint peer_address;
  crypto::TransportKeys keys;  // one key per direction; each user keeps its own nonce
  bool initiator = false;
};

// The identity key pair as it stood when a task started; a later identity affects later
// connections only.
using IdentityRef = std::shared_ptr<const StoredIdentity>;

// Opens a connection to the one address and runs the handshake as initiator. Pushes exactly one
// event carrying `kind`: Connected or ConnectFailed.
asio::awaitable<void> connect_task(asio::ip::tcp::endpoint address, ConnKind kind, IdentityRef identity,
                                   ConnEventSink events,
                                   std::chrono::milliseconds handshake_deadline = kHandshakeDeadline);

// What the listener asks of a responder's first message: that it arrives within a deadline.
struct FirstMessage {
  std::chrono::milliseconds deadline = kHandshakeDeadline;
};

// Runs the handshake as responder on an accepted socket (keep-alive already set). Pushes
// Connected{Incoming} on success; on failure logs at DEBUG and closes the socket.
asio::awaitable<void> accept_task(asio::ip::tcp::socket stream, asio::ip::tcp::endpoint peer_address,
                                  IdentityRef identity, ConnEventSink events,
                                  std::chrono::milliseconds handshake_deadline = kHandshakeDeadline,
                                  FirstMessage first = {});

// The three-message exchange with its deadline. On failure the socket is closed.
asio::awaitable<Result<Connection>> noise_handshake(asio::ip::tcp::socket stream, const StoredIdentity& identity,
                                                    bool initiator,
                                                    std::chrono::milliseconds deadline = kHandshakeDeadline,
                                                    FirstMessage first = {});

// TCP_NODELAY and the queue limits of every session's socket: what waits unsent, and on a short
// round trip what waits unread. Only a failure to set TCP_NODELAY is reported.
asio::error_code set_stream_options(asio::ip::tcp::socket& stream);

// Keep-alive with 10 s of idle time before the first probe and 5 s between probes; a failure is
// ignored.
void set_keepalive(asio::ip::tcp::socket& stream);

Error no_static_key_error();

}  // namespace quolla::net
