#include "quolla-core/platform/x11/x11_connection.hpp"

#include <poll.h>

#include <mutex>

#include <fmt/format.h>

namespace quolla::x11 {
namespace {

int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

Result<Connection> Connection::open(const std::string& display_name) {
  // Xlib's default handler ends the process on any error; requests about other programs'
  // windows fail whenever those windows go away first.
  static std::once_flag handler;
  std::call_once(handler, [] { XSetErrorHandler(&ignore_error); });
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!display)
    return fail(fmt::format("couldn't open the X display \"{}\"", display_name.empty() ? "$DISPLAY" : display_name));
  return Connection(display);
}

std::string Connection::atom_name(Atom atom) const {
  char* name = XGetAtomName(display_.get(), atom);
  if (!name) return {};
  std::string out(name);
  XFree(name);
  return out;
}

bool Connection::wait_for(const std::function<bool(const XEvent&)>& pred, Deadline deadline) const {
  for (;;) {
    while (XPending(get()) > 0) {
      XEvent ev;
      XNextEvent(get(), &ev);
      if (pred(ev)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    wait_readable(-1, left + std::chrono::milliseconds(1));
  }
}

void Connection::wait_readable(int wake_fd, std::chrono::milliseconds timeout) const {
  // Events Xlib has already read sit in its queue, not on the socket.
  if (XEventsQueued(get(), QueuedAlready) > 0) return;
  pollfd fds[2] = {{fd(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
  (void)::poll(fds, wake_fd >= 0 ? 2 : 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
}

Window make_message_window(const Connection& c, long event_mask) {
  Display* d = c.get();
  XSetWindowAttributes attributes{};
  attributes.event_mask = event_mask;
  return XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                       CWEventMask, &attributes);
}

}  // namespace quolla::x11
