#pragma once
// The receiving side of the frame format, after decryption: batches are split into their
// messages and fragments are reassembled, one message at a time.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quolla-core/net/frame.hpp"

namespace quolla::net {

class InboundFrames {
 public:
  // Hands every complete encoded message in the plaintext to deliver, which returns a reason to
  // stop or none. Returns the reason the session must end, if any: deliver's, or the frame's
  // own fault. Fragments add up to at most max_message bytes.
  template <class Deliver>
  std::optional<std::string> take(std::span<const std::uint8_t> plaintext, Deliver&& deliver,
                                  std::size_t max_message = kMaxReassembly) {
    if (plaintext.empty()) return "empty frame";
    const std::uint8_t kind = plaintext[0];
    auto rest = plaintext.subspan(1);
    switch (kind) {
      case static_cast<std::uint8_t>(FrameKind::batch):
        // A single byte left over at the end is ignored.
        while (rest.size() >= 2) {
          const std::size_t n = std::size_t{rest[0]} << 8 | rest[1];
          if (rest.size() < n + 2) return "truncated batch";
          if (auto stop = deliver(rest.subspan(2, n))) return stop;
          rest = rest.subspan(n + 2);
        }
        return std::nullopt;
      case static_cast<std::uint8_t>(FrameKind::fragment):
      case static_cast<std::uint8_t>(FrameKind::last_fragment): {
        if (reassembly_.size() > max_message || rest.size() > max_message - reassembly_.size()) return "message too large";
        reassembly_.insert(reassembly_.end(), rest.begin(), rest.end());
        if (kind == static_cast<std::uint8_t>(FrameKind::fragment)) return std::nullopt;
        auto stop = deliver(std::span<const std::uint8_t>(reassembly_));
        std::vector<std::uint8_t>().swap(reassembly_);  // give the memory back
        return stop;
      }
      default:
        return fmt::format("unknown frame kind {}", kind);
    }
  }

 private:
  std::vector<std::uint8_t> reassembly_;
};

}  // namespace quolla::net
