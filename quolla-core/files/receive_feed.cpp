/*
 * Batches chunks for the worker's channel: data holds until kHandOverChunks, end flushes with End,
 * cancel drops them and sends Cancel, and due tells the driver when to flush.
 */
#include "quolla-core/files/receive_feed.hpp"

namespace quolla::files {

void ReceiveFeed::data(receive_item::Data chunk, net::Clock::TimePoint now) {
  // The wait counts from the first held chunk.
  if (held_.empty()) held_since_ = now;
  held_.emplace_back(std::move(chunk));
  if (held_.size() >= kHandOverChunks) hand_over();
}

void ReceiveFeed::end() {
  held_.emplace_back(receive_item::End{});
  hand_over();
}

void ReceiveFeed::cancel() {
  held_.clear();
  items_.push(receive_item::Cancel{});
}

void ReceiveFeed::hand_over() {
  if (!held_.empty()) (void)items_.push_all(held_);
}

std::optional<net::Clock::TimePoint> ReceiveFeed::due() const {
  if (held_.empty()) return std::nullopt;
  return held_since_ + kHoldFileData;
}

}  // namespace quolla::files
