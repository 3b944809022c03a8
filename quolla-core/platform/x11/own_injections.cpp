#include "quolla-core/platform/x11/own_injections.hpp"

#include <algorithm>

namespace quolla::x11 {

void OwnInjections::expect(RawEvent event, Clock::time_point now) {
  std::lock_guard guard(lock_);
  due_.push_back({event, now});
}

bool OwnInjections::claim(RawEvent event, Clock::time_point now) {
  std::lock_guard guard(lock_);
  while (!due_.empty() && now - due_.front().at > kLapse) due_.pop_front();
  // Events of ours that the server dropped sit before the one that came; they will never come.
  auto it = std::find_if(due_.begin(), due_.end(), [&](const Due& d) { return d.event == event; });
  if (it == due_.end()) return false;
  due_.erase(due_.begin(), it + 1);
  return true;
}

}  // namespace quolla::x11
