#pragma once
// Telling this program's own injections apart from the user's input. X11 events carry no field a
// program could mark its synthetic input with, and every XTest client (ours, a virtual keyboard,
// a test's xdotool) sends through the same XTEST devices. So the injector announces each event
// it is about to send, and the hooks take an event from an XTEST device as ours when it matches
// the oldest announcement still due. The server turns our requests into events in the order we
// sent them, so the announcements are met in order; one that the server never turns into an
// event (the release of a key that is not down) lapses after a while. Real devices are never
// XTEST devices, so a user's own keyboard and mouse are always reported.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace quolla::x11 {

// The XInput2 raw event types, with the key code or button number; 0 for motion.
struct RawEvent {
  int type = 0;
  int detail = 0;
  bool operator==(const RawEvent&) const = default;
};

class OwnInjections {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kLapse{5000};

  void expect(RawEvent event, Clock::time_point now = Clock::now());
  // Whether an event from an XTEST device is one we announced; consumes the announcement.
  bool claim(RawEvent event, Clock::time_point now = Clock::now());

 private:
  struct Due {
    RawEvent event;
    Clock::time_point at;
  };
  std::mutex lock_;
  std::deque<Due> due_;
};

}  // namespace quolla::x11
