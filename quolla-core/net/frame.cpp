/*
 * Prepares outgoing session traffic: cuts an encoded message into fragment plaintexts that each
 * fit one frame, and thins a pending queue so consecutive pointer moves shrink to the newest.
 */
#include "quolla-core/net/frame.hpp"

#include <algorithm>

namespace quolla::net {

std::vector<std::vector<std::uint8_t>> split_fragments(const std::vector<std::uint8_t>& encoded) {
  std::vector<std::vector<std::uint8_t>> out;
  // Ceiling division: 65520 bytes give two pieces, of 65518 and 2 bytes.
  out.reserve((encoded.size() + kFragmentPiece - 1) / kFragmentPiece);
  for (std::size_t at = 0; at < encoded.size(); at += kFragmentPiece) {
    const std::size_t n = std::min(kFragmentPiece, encoded.size() - at);
    // Only the final piece gets the last_fragment kind, marking where the message ends.
    const bool last = at + n == encoded.size();
    auto& piece = out.emplace_back();
    piece.reserve(1 + n);
    piece.push_back(static_cast<std::uint8_t>(last ? FrameKind::last_fragment : FrameKind::fragment));
    piece.insert(piece.end(), encoded.begin() + static_cast<std::ptrdiff_t>(at),
                 encoded.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  return out;
}

void collapse_pointer_runs(std::vector<protocol::WireMsg>& pending) {
  auto is_pointer_to = [](const protocol::WireMsg& m) { return std::holds_alternative<protocol::PointerTo>(m); };
  // Keep a PointerTo only when the next message is not one too.
  std::size_t kept = 0;
  // Compacts in place: kept never passes i, so a move never overwrites an unexamined element, and
  // survivors keep their order.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    // PointerTo A, PointerTo B, Ping keeps only B and Ping.
    if (is_pointer_to(pending[i]) && i + 1 < pending.size() && is_pointer_to(pending[i + 1])) continue;
    if (kept != i) pending[kept] = std::move(pending[i]);
    ++kept;
  }
  pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(kept), pending.end());
}

}  // namespace quolla::net
