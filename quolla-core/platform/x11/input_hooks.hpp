#pragma once
// The hook thread of X11 desktops. It reads XInput2 raw events, which reach it whatever window
// has the focus or the grab, and runs the shared hook decisions on them. X11 cannot refuse an
// event to the other programs after the fact, so swallowing is done with grabs: while input is
// forwarded the thread holds an active grab of pointer and keyboard (and keeps the cursor parked),
// and every hotkey holds a passive grab of its key, so the desktop never sees those. What the
// decisions pass on while the keyboard is grabbed is sent to the window with the focus; when
// another client's grab keeps ours out, the hooks report failure so that control comes home, and
// report running again once it has. Key auto-repeat, which raw events do not carry, is made here
// at the keyboard's rate. Forwarded motion is the sum of the raw events' own deltas, never the
// difference of two cursor positions: a move the server makes between a look at the cursor and
// its return to the park would be lost.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quolla-core/platform/hook_state.hpp"
#include "quolla-core/platform/x11/own_injections.hpp"

namespace quolla::x11 {

// Where the cursor stays while forwarding, and how far it may wander from there before it is put
// back: far from every edge and corner of the desktop, and seldom, for each return waits for the
// server.
struct Park {
  platform::CursorPos at;
  double slack = 64;
};

struct KeyHere {
  int keycode = 0;
  bool pressed = false;
};

class InputHooks {
 public:
  InputHooks(std::string display_name, OwnInjections& own, platform::LastPointer& last);
  ~InputHooks();
  InputHooks(const InputHooks&) = delete;
  InputHooks& operator=(const InputHooks&) = delete;

  // Replaces the shared state; starts the thread when it does not run, else reports Running again.
  void start(std::shared_ptr<platform::HookShared> shared);
  // Wakes the thread to take up a change of forwarding or hotkeys at once.
  void wake();
  // Where the cursor stays while forwarding; set when it is parked.
  void set_park(Park at);
  // Whether a button held here when forwarding began is still down: the drag keeps the cursor
  // where it left the screen until then.
  bool dragging();
  // While forwarding, sends a key (X key code) to this desktop past the grab that keeps the
  // user's keys from it, such as a media key that stays here; false when not forwarding, for the
  // caller to send it as any other.
  bool send_key_here(int keycode, bool pressed);
  // Held around every warp of the cursor: the thread's return to the park and the platform's
  // own warps then land in the order they were decided.
  std::unique_lock<std::mutex> hold_warps();

 private:
  void run();
  std::shared_ptr<platform::HookShared> current();

  const std::string display_name_;
  OwnInjections& own_;
  platform::LastPointer& last_;
  int wake_fd_ = -1;
  std::string wake_error_;  // why there is no wake_fd_
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::mutex lock_;
  std::mutex warps_;
  std::shared_ptr<platform::HookShared> shared_;  // guarded by lock_
  Park park_;                                     // guarded by lock_
  std::vector<KeyHere> keys_here_;                // guarded by lock_
  std::thread thread_;
};

}  // namespace quolla::x11
