#include "engine/attackers.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <asio/write.hpp>

#include "quolla-core/net/frame.hpp"

namespace quolla::test {

using namespace std::chrono_literals;

FrameBytes batch_of_copies(const protocol::WireMsg& m) {
  auto encoded = *protocol::encode_msg(m);
  FrameBytes frame{static_cast<std::uint8_t>(net::FrameKind::batch)};
  // Copies are added while the frame stays below kMaxFramePlaintext. With a 10-byte encoding the
  // frame grows 1, 13, 25, ... and stops before the copy that would reach the limit.
  while (frame.size() + 2 + encoded.size() < net::kMaxFramePlaintext) {
    frame.push_back(static_cast<std::uint8_t>(encoded.size() >> 8));
    frame.push_back(static_cast<std::uint8_t>(encoded.size()));
    frame.insert(frame.end(), encoded.begin(), encoded.end());
  }
  return frame;
}

FrameBytes batch_of(const protocol::WireMsg& m) {
  auto encoded = *protocol::encode_msg(m);
  FrameBytes frame(3 + encoded.size());
  frame[0] = static_cast<std::uint8_t>(net::FrameKind::batch);
  // The length is written high byte first: a 300-byte encoding gives 1, then 44.
  frame[1] = static_cast<std::uint8_t>(encoded.size() >> 8);
  frame[2] = static_cast<std::uint8_t>(encoded.size());
  std::copy(encoded.begin(), encoded.end(), frame.begin() + 3);
  return frame;
}

Flooder::Flooder(std::uint16_t port, net::IdentityRef identity)
    : wire_(net::test::RawPeer::connect({asio::ip::address_v4::loopback(), port})) {
  // Throwing on failure means every constructed Flooder has a completed handshake.
  auto shook = wire_.handshake(true, crypto::noise_prologue, std::move(identity));
  if (!shook) throw std::runtime_error(shook.error().message);
}

void Flooder::start(std::function<FrameBytes(std::uint64_t)> next) {
  thread_ = std::thread([this, next = std::move(next)] {
    try {
      for (std::uint64_t i = 0; !stopping_; ++i) {
        wire_.send_frame(next(i));
        ++frames_;
      }
    } catch (const std::exception&) {
      // A write that fails after stop() has set stopping_ is caused by the shutdown, so only
      // failures while not stopping count as the engine's close.
      ended_by_engine_ = !stopping_;
    }
  });
}

void Flooder::stop() {
  if (!thread_.joinable()) return;
  // stopping_ is set before the shutdown so that the write the shutdown interrupts is not taken
  // for the engine's close.
  stopping_ = true;
  wire_.shutdown();  // ends a write that waits for room
  thread_.join();
}

bool Flooder::ended_by_engine(std::chrono::milliseconds limit) {
  // Polls every 10ms. The check after the loop still answers when the limit is zero.
  for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (ended_by_engine_) return true;
    std::this_thread::sleep_for(10ms);
  }
  return ended_by_engine_;
}

asio::ip::address_v4 loopback_address(unsigned host) { return asio::ip::address_v4(0x7f000000u + host); }

asio::ip::tcp::socket silent_from(asio::io_context& io, const asio::ip::address_v4& from, std::uint16_t port) {
  asio::ip::tcp::socket s(io);
  s.open(asio::ip::tcp::v4());
  // Port 0 lets the system pick the local port, and the engine sees the connection as coming from
  // `from`.
  s.bind({from, 0});
  s.connect({asio::ip::address_v4::loopback(), port});
  return s;
}

asio::ip::tcp::socket spoken_from(asio::io_context& io, const asio::ip::address_v4& from, std::uint16_t port) {
  auto s = silent_from(io, from, port);
  std::array<std::uint8_t, 34> message{0, 32};
  // Bytes 2 to 33 are filled from their index: byte 2 is 15 and byte 3 is 22.
  for (std::size_t i = 2; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 1);
  asio::write(s, asio::buffer(message));
  return s;
}

}  // namespace quolla::test
