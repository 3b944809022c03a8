#pragma once
// The receiving side of the frame format, after decryption: batches are split into their
// messages and fragments are reassembled, one message at a time. Messages are taken one by one,
// so that a reader can stop between two of them.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quolla-core/net/frame.hpp"
#include "quolla-core/result.hpp"

namespace quolla::net {

class InboundFrames {
 public:
  // Takes one decrypted frame, which must stay in place until its messages are taken with
  // next(). Returns the frame's fault, if any. Fragments add up to at most max_message bytes.
  std::optional<std::string> start(std::span<const std::uint8_t> plaintext, std::size_t max_message = kMaxReassembly);
  // The next complete encoded message of the frame, or none once it holds no more; the fault
  // when the rest of the frame is malformed. A message is valid until the next call.
  Result<std::optional<std::span<const std::uint8_t>>> next();
  // The buffer the message last taken lies in when it was reassembled from fragments (none for
  // a batch entry). Whoever keeps it keeps the message's bytes; the next message starts a new one.
  std::shared_ptr<const std::vector<std::uint8_t>> whole_buffer() const { return whole_taken_ ? reassembly_ : nullptr; }

  // Hands every message of the frame to deliver, which returns a reason to stop or none.
  // Returns the reason the session must end, if any: deliver's, or the frame's own fault.
  template <class Deliver>
  std::optional<std::string> take(std::span<const std::uint8_t> plaintext, Deliver&& deliver,
                                  std::size_t max_message = kMaxReassembly) {
    if (auto fault = start(plaintext, max_message)) return fault;
    for (;;) {
      auto m = next();
      if (!m) return m.error().message;
      if (!*m) return std::nullopt;
      if (auto stop = deliver(**m)) return stop;
    }
  }

 private:
  void release_whole();
  void make_room(std::span<const std::uint8_t> piece, std::size_t max_message);

  std::span<const std::uint8_t> batch_;  // the entries not yet taken
  std::shared_ptr<std::vector<std::uint8_t>> reassembly_ = std::make_shared<std::vector<std::uint8_t>>();
  bool whole_ready_ = false;  // reassembly_ holds a complete message not yet taken
  bool whole_taken_ = false;  // ... and taken; its memory goes back at the next call
};

}  // namespace quolla::net
