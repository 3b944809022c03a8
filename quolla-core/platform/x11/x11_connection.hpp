#pragma once
// One connection to the X server, used by one thread at a time. X errors on these connections
// (a window that went away mid-transfer, a client that lied about a property) are expected from
// other programs and never end the process.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <X11/Xlib.h>

#include "quolla-core/result.hpp"

namespace quolla::x11 {

using Deadline = std::chrono::steady_clock::time_point;

class Connection {
 public:
  // display_name empty: $DISPLAY.
  static Result<Connection> open(const std::string& display_name);

  Display* get() const { return display_.get(); }
  int fd() const { return ConnectionNumber(display_.get()); }
  Atom atom(const char* name) const { return XInternAtom(display_.get(), name, False); }
  std::string atom_name(Atom atom) const;

  // Takes events until one satisfies pred (true) or the deadline passes (false); the events
  // passed over are dropped.
  bool wait_for(const std::function<bool(const XEvent&)>& pred, Deadline deadline) const;
  // Waits until the connection has input or `wake_fd` (when not negative) is readable, for at
  // most timeout (negative: no limit).
  void wait_readable(int wake_fd, std::chrono::milliseconds timeout) const;

 private:
  struct Close {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  explicit Connection(Display* display) : display_(display) {}
  std::unique_ptr<Display, Close> display_;
};

// A window of our own for selection traffic: never mapped, never shown.
Window make_message_window(const Connection& c, long event_mask);

}  // namespace quolla::x11
