#pragma once
// What feeds a receive worker. File data is handed over a few chunks at a time, so that the io
// thread wakes the worker on the blocking threads once for several chunks rather than for every
// one; data waits at most kHoldFileData, handed over by whoever drives the feed (the engine's
// tick) once due() has passed. The held chunks keep their backlog shares: what is held is far
// below the session's backlog bounds, so holding it cannot stop the stream for long.
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/async/clock.hpp"
#include "quolla-core/files/worker_types.hpp"

namespace quolla::files {

inline constexpr std::size_t kHandOverChunks = 4;
inline constexpr auto kHoldFileData = std::chrono::milliseconds(20);

class ReceiveFeed {
 public:
  explicit ReceiveFeed(net::UnboundedSender<ReceiveItem> items) : items_(std::move(items)) {}

  // Holds the chunk, handing over what is held once there are kHandOverChunks.
  void data(receive_item::Data chunk, net::Clock::TimePoint now);
  // Hands over what is held, then the end of the data.
  void end();
  // Drops what is held (and its backlog shares), then tells the worker to stop.
  void cancel();
  // Hands over what is held.
  void hand_over();
  // When what is held must be handed over; none while nothing is held.
  std::optional<net::Clock::TimePoint> due() const;

 private:
  net::UnboundedSender<ReceiveItem> items_;
  std::vector<ReceiveItem> held_;
  net::Clock::TimePoint held_since_{};
};

}  // namespace quolla::files
