#include "quolla-core/platform/x11/key_repeat.hpp"

namespace quolla::x11 {

void KeyRepeat::press(std::uint32_t usage, std::optional<Rate> rate, Clock::time_point now) {
  // A key that does not repeat (a modifier, usually) leaves the one repeating alone.
  if (!rate || rate->interval.count() <= 0) return;
  held_ = Held{usage, rate->interval, now + rate->delay};
}

void KeyRepeat::release(std::uint32_t usage) {
  if (held_ && held_->usage == usage) held_.reset();
}

std::optional<std::uint32_t> KeyRepeat::due(Clock::time_point now) {
  if (!held_ || now < held_->next) return std::nullopt;
  held_->next += held_->interval;
  // A thread held up for a while makes one repeat, not a burst.
  if (held_->next <= now) held_->next = now + held_->interval;
  return held_->usage;
}

std::optional<KeyRepeat::Clock::time_point> KeyRepeat::next() const {
  if (!held_) return std::nullopt;
  return held_->next;
}

}  // namespace quolla::x11
