#include "quolla-core/net/inbound.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quolla::net {

void InboundFrames::release_whole() {
  if (!whole_ready_) return;
  // Give the memory back, or leave it to whoever kept the message.
  reassembly_ = std::make_shared<std::vector<std::uint8_t>>();
  whole_ready_ = whole_taken_ = false;
}

// Grows the buffer to what the message itself says it holds once it says so, so that a large one
// (a picture) is copied into place once rather than again at every doubling, which would stall
// the session for as long as copying tens of megabytes takes.
void InboundFrames::make_room(std::span<const std::uint8_t> piece, std::size_t max_message) {
  auto& buffer = *reassembly_;
  const std::size_t needed = buffer.size() + piece.size();
  if (needed <= buffer.capacity()) return;
  const std::size_t hint = protocol::size_hint(buffer.empty() ? piece : std::span<const std::uint8_t>(buffer));
  buffer.reserve(std::min(max_message, hint > needed ? hint : std::max(needed, 2 * buffer.capacity())));
}

std::optional<std::string> InboundFrames::start(std::span<const std::uint8_t> plaintext, std::size_t max_message) {
  release_whole();
  batch_ = {};
  if (plaintext.empty()) return "empty frame";
  const std::uint8_t kind = plaintext[0];
  auto rest = plaintext.subspan(1);
  switch (kind) {
    case static_cast<std::uint8_t>(FrameKind::batch): batch_ = rest; return std::nullopt;
    case static_cast<std::uint8_t>(FrameKind::fragment):
    case static_cast<std::uint8_t>(FrameKind::last_fragment):
      if (reassembly_->size() > max_message || rest.size() > max_message - reassembly_->size())
        return "message too large";
      make_room(rest, max_message);
      reassembly_->insert(reassembly_->end(), rest.begin(), rest.end());
      whole_ready_ = kind == static_cast<std::uint8_t>(FrameKind::last_fragment);
      return std::nullopt;
    default: return fmt::format("unknown frame kind {}", kind);
  }
}

Result<std::optional<std::span<const std::uint8_t>>> InboundFrames::next() {
  using Message = std::optional<std::span<const std::uint8_t>>;
  // A single byte left over at the end of a batch is ignored.
  if (batch_.size() >= 2) {
    const std::size_t n = std::size_t{batch_[0]} << 8 | batch_[1];
    if (batch_.size() < n + 2) {
      batch_ = {};
      return fail("truncated batch");
    }
    auto m = batch_.subspan(2, n);
    batch_ = batch_.subspan(n + 2);
    return Message(m);
  }
  batch_ = {};
  if (whole_ready_ && !whole_taken_) {
    whole_taken_ = true;
    return Message(std::span<const std::uint8_t>(*reassembly_));
  }
  release_whole();
  return Message();
}

}  // namespace quolla::net
