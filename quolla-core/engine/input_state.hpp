#pragma once
// Input sharing's part of the engine record: who drives whom, the user's lock and pause, and
// whether this computer's input can be captured.
#include <cstdint>
#include <optional>
#include <string>

#include "quolla-core/engine/app_state.hpp"

namespace quolla::engine {

struct Input {
  std::optional<std::string> controlled;  // the peer this computer's input drives
  std::optional<std::string> controller;  // the peer driving this computer
  bool locked = false;
  bool paused = false;
  CaptureState capture_state = CaptureState::starting;
  std::optional<std::string> capture_detail;
  std::uint32_t events_count = 0;  // hook events since the last statistics
};

}  // namespace quolla::engine
