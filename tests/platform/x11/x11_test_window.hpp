#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "quolla-core/platform/x11/x11_connection.hpp"

namespace quolla::test {

// X key codes of the keys the tests type.
inline constexpr int kKeycodeA = 38, kKeycodeB = 56, kKeycodeL = 46, kKeycodePlay = 172, kKeycodeCalculator = 148;

// Another program on the desktop: a window over the whole screen with the keyboard focus, which
// records the keys and clicks it receives.
class DesktopWindow {
 public:
  explicit DesktopWindow(const std::string& display) : conn_(*x11::Connection::open(display)) {
    Display* d = conn_.get();
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    window_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 640, 480, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWEventMask, &attributes);
    XMapWindow(d, window_);
    conn_.wait_for([](const XEvent& e) { return e.type == MapNotify; },
                   std::chrono::steady_clock::now() + std::chrono::seconds(10));
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
  }

  // Key codes pressed (positive) and buttons pressed (negative) since the last call.
  std::vector<int> presses() {
    XSync(conn_.get(), False);
    std::vector<int> out;
    while (XPending(conn_.get()) > 0) {
      XEvent e;
      XNextEvent(conn_.get(), &e);
      if (e.type == KeyPress) out.push_back(int(e.xkey.keycode));
      if (e.type == ButtonPress) out.push_back(-int(e.xbutton.button));
    }
    return out;
  }

  // Waits for the press (or release) of one key; false after the time-out.
  bool wait_for_key(int keycode, bool pressed) {
    const int type = pressed ? KeyPress : KeyRelease;
    return conn_.wait_for([&](const XEvent& e) { return e.type == type && int(e.xkey.keycode) == keycode; },
                          std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }

  // Waits for the press (or release) of one mouse button; false after the time-out.
  bool wait_for_button(unsigned button, bool pressed) {
    const int type = pressed ? ButtonPress : ButtonRelease;
    return conn_.wait_for([&](const XEvent& e) { return e.type == type && e.xbutton.button == button; },
                          std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }

  // Takes the keyboard, as an open menu does, until the window goes.
  bool hold_keyboard() {
    const bool held = XGrabKeyboard(conn_.get(), window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                      GrabSuccess;
    XSync(conn_.get(), False);
    return held;
  }

  // Whether some other client holds the keyboard grabbed.
  bool keyboard_grabbed() {
    const bool taken = XGrabKeyboard(conn_.get(), window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                       AlreadyGrabbed;
    if (!taken) XUngrabKeyboard(conn_.get(), CurrentTime);
    XSync(conn_.get(), False);
    return taken;
  }

 private:
  x11::Connection conn_;
  Window window_ = None;
};

}  // namespace quolla::test
