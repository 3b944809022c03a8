#pragma once
// The engine's part of input sharing: where this computer's keyboard and mouse act, who drives
// this computer, and what is held down on either side so that it can always be released.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "quolla-core/async/clock.hpp"
#include "quolla-core/engine/app_state.hpp"
#include "quolla-core/world.hpp"

namespace quolla::engine {

// An edge the pointer pressed against, and since when.
struct EdgePress {
  EdgeDirection direction = EdgeDirection::left;
  net::Clock::TimePoint since;
};

struct Input {
  // Controller side: the peer this computer's keyboard and mouse drive, and its pointer there
  // (in that computer's desktop pixels).
  std::optional<std::string> controlled;
  Point remote_pos;
  // Where the local pointer was when control last left; the cursor comes back near it.
  std::optional<Point> leave_point;
  std::optional<EdgePress> pending_edge;
  std::optional<EdgePress> last_tap;   // the first tap of a double tap
  bool recheck_edge = false;           // a dwell is running: the tick tests the edge again
  std::uint8_t forwarded_buttons = 0;  // pressed on the controlled peer, not yet released
  Point wheel_rem;                     // notches not yet forwarded while scrolling is not smooth
  std::uint8_t modifier_bits = 0;      // the modifiers held here, as the hooks count them
  bool locked = false;
  bool paused = false;

  // Controlled side: the peer driving this computer and what it holds here.
  std::optional<std::string> controller;
  std::set<std::uint32_t> remote_keys;  // injected presses not yet released
  std::uint8_t injected_buttons = 0;
  Point move_rem;              // fractions of a pixel of relative motion not yet injected
  double takeover_motion = 0;  // local motion while driven, towards taking control back

  std::optional<net::Clock::TimePoint> pointer_published_at;
  CaptureState capture_state = CaptureState::starting;
  std::optional<std::string> capture_detail;
  std::uint32_t events_count = 0;  // forwarded and received input events since the last count
};

}  // namespace quolla::engine
