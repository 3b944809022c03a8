// Decodes arbitrary bytes as one peer message. Whatever decodes must encode again (a decoded
// message is never larger than its input, so the size limit cannot be reached), and that
// encoding must decode to a message with the very same encoding. Messages are compared through
// their encodings because a NaN coordinate never equals itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "quolla-core/net/protocol.hpp"

using namespace quolla::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto msg = decode_msg(std::span<const std::uint8_t>(data, size));
  if (!msg) return 0;
  (void)msg_kind(*msg);

  auto first = encode_msg(*msg);
  if (!first || first->size() > size) std::abort();
  auto again = decode_msg(*first);
  if (!again || msg_tag(*again) != msg_tag(*msg)) std::abort();
  auto second = encode_msg(*again);
  if (!second || *second != *first) std::abort();
  auto copy = encode_msg(clone_msg(*msg));
  if (!copy || *copy != *first) std::abort();
  return 0;
}
