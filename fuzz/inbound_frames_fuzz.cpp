// Feeds a sequence of decrypted frames to the reader's reassembly: each frame is a 2-byte
// big-endian length and that many bytes; the first input byte picks the limit on fragmented
// messages (a paired computer's or a stranger's). Every message handed out must lie within the
// limit and is decoded as the session would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "quolla-core/net/inbound.hpp"
#include "quolla-core/net/protocol.hpp"

using namespace quolla;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = data[0] & 1 ? net::kPairingOnlyMaxMessage : protocol::kMaxMessageSize;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  net::InboundFrames frames;
  while (rest.size() >= 2) {
    const std::size_t n = std::min<std::size_t>(std::size_t{rest[0]} << 8 | rest[1], rest.size() - 2);
    auto frame = rest.subspan(2, n);
    rest = rest.subspan(2 + n);
    if (frames.start(frame, limit)) return 0;  // the session would end here
    for (;;) {
      auto m = frames.next();
      if (!m) return 0;
      if (!*m) break;
      if ((*m)->size() > std::max(limit, net::kMaxFramePlaintext)) std::abort();
      (void)protocol::decode_msg(**m);
    }
  }
  return 0;
}
