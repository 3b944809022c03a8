// The responder's side of the handshake, against what a stranger may send before it has proved
// anything: message 1, then message 3. The first input byte picks the mode: both messages from
// the input, or a genuine message 1 from an initiator (so that message 2 is real) and message 3
// from the input. The two input messages are separated by a 2-byte big-endian length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "quolla-core/crypto/noise.hpp"

using namespace quolla::crypto;

namespace {

PrivateKey key_of(std::uint8_t fill) {
  PrivateKey k;
  k.bytes.fill(fill);
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool genuine_first = data[0] & 1;
  const std::size_t n = std::min<std::size_t>(std::size_t{data[1]} << 8 | data[2], size - 3);
  std::span<const std::uint8_t> first(data + 3, n);
  std::span<const std::uint8_t> third(data + 3 + n, size - 3 - n);

  HandshakeState responder(false, key_of(1), as_bytes(noise_prologue));
  responder.set_local_ephemeral(key_of(2));
  Bytes genuine;
  if (genuine_first) {
    HandshakeState initiator(true, key_of(3), as_bytes(noise_prologue));
    initiator.set_local_ephemeral(key_of(4));
    auto m = initiator.write_message({});
    if (!m) std::abort();
    genuine = std::move(*m);
    first = genuine;
  }
  if (!responder.read_message(first)) return 0;
  if (!responder.write_message({})) return 0;  // a low-order ephemeral key is refused here
  if (!responder.read_message(third)) return 0;
  if (!responder.is_finished() || !responder.remote_static()) std::abort();
  (void)responder.split();
  return 0;
}
