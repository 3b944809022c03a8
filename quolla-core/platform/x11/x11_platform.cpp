#include "quolla-core/platform/x11/x11_platform.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include "quolla-core/platform/hook_state.hpp"
#include "quolla-core/platform/keymap.hpp"
#include "quolla-core/platform/x11/input_hooks.hpp"
#include "quolla-core/platform/x11/own_injections.hpp"
#include "quolla-core/platform/x11/x11_connection.hpp"

namespace quolla::x11 {
namespace {

using namespace platform;

// To the nearest whole pixel, halves away from zero; NaN is 0.
int to_pixel(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  return static_cast<int>(
      std::clamp(r, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

std::optional<unsigned> button_number(MouseButton b) {
  switch (b) {
    case MouseButton::left: return 1;
    case MouseButton::middle: return 2;
    case MouseButton::right: return 3;
    case MouseButton::x1: return 8;
    case MouseButton::x2: return 9;
  }
  return std::nullopt;
}

// Monitors came with RandR 1.5. Asked through the core protocol first: libXrandr keeps a record
// per connection that it never frees when the server lacks the extension.
bool has_randr_monitors(Display* d) {
  int opcode = 0, event_base = 0, error_base = 0, major = 0, minor = 0;
  return XQueryExtension(d, RANDR_NAME, &opcode, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 5));
}

// Whether this desktop session is a Wayland one: its X server (if any) serves only the programs
// that still speak X11, and sees neither the keyboard and mouse of the others nor gives them input.
bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (type && std::string_view(type) == "wayland") return true;
  if (type && std::string_view(type) == "x11") return false;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland && *wayland;
}

constexpr const char* kWaylandSession =
    "This is a Wayland session, which lets no program read or send the keyboard and mouse of the desktop. "
    "Log in with an X11 session to share them.";

class X11Platform final : public Platform {
 public:
  X11Platform(std::string display_name, Result<Connection> conn, bool wayland)
      : conn_(std::move(conn)),
        randr_monitors_(conn_ && has_randr_monitors(d())),
        wayland_(wayland),
        hooks_(std::move(display_name), own_, last_) {
    if (conn_) watch_screens();
  }

  ~X11Platform() override {
    if (conn_) XFixesShowCursor(d(), root());
  }

  std::vector<Screen> list_screens() override {
    std::lock_guard guard(lock_);
    return screens();
  }

  CursorPos cursor_pos() override {
    std::lock_guard guard(lock_);
    if (!conn_) return {};
    return pointer();
  }

  Result<> start_hooks(std::shared_ptr<HookShared> shared) override {
    if (wayland_) {
      push_hook_event(*shared, hook::Failed{kWaylandSession});
      return {};
    }
    hooks_.start(std::move(shared));
    return {};
  }

  void hotkeys_changed() override { hooks_.wake(); }

  void hide_cursor() override {
    std::lock_guard guard(lock_);
    if (!conn_) return;
    auto list = screens();
    if (!list.empty()) {
      // The list has the primary screen first.
      const auto& s = list.front();
      CursorPos park{double(to_pixel(s.x + s.width * 0.5)), double(to_pixel(s.y + s.height * 0.5))};
      // Wandering up to a quarter of the screen's smaller side, the cursor stays as far from its edges.
      hooks_.set_park({park, std::min(s.width, s.height) / 4.0});
      // What a drag begun here drags stays where the pointer left the screen; the hooks park the
      // cursor once its button is up.
      if (!hooks_.dragging()) {
        auto hold = hooks_.hold_warps();
        XWarpPointer(d(), None, root(), 0, 0, 0, 0, int(park.x), int(park.y));
      }
    }
    if (!hidden_) XFixesHideCursor(d(), root());
    hidden_ = true;
    XFlush(d());
    hooks_.wake();
  }

  void show_cursor(double x, double y) override {
    std::lock_guard guard(lock_);
    if (!conn_) return;
    warp(x, y);
    if (hidden_) XFixesShowCursor(d(), root());
    hidden_ = false;
    XFlush(d());
    hooks_.wake();
  }

  void warp_cursor(double x, double y) override {
    std::lock_guard guard(lock_);
    if (!conn_) return;
    warp(x, y);
    XFlush(d());
  }

  void inject_input(const InjectEvent& event) override {
    std::lock_guard guard(lock_);
    if (!conn_) return;
    std::visit([&](const auto& e) { inject(e); }, event);
    // A warp has sent itself (see `warp`); flushing again would only read the socket twice more
    // for each move of the computer driving this one.
    if (!std::holds_alternative<inject::MoveAbs>(event)) XFlush(d());
  }

  bool edge_requires_motion() override { return false; }
  PermissionState input_permission() override { return conn_ ? PermissionState::granted : PermissionState::denied; }
  void request_permissions() override {}
  void open_permission_settings() override {}

  bool fullscreen_active() override {
    std::lock_guard guard(lock_);
    if (!conn_) return false;
    auto active = window_property(root(), conn_->atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (active.empty() || active.front() == None) return false;
    auto states = window_property(Window(active.front()), conn_->atom("_NET_WM_STATE"), XA_ATOM);
    const Atom fullscreen = conn_->atom("_NET_WM_STATE_FULLSCREEN");
    return std::find(states.begin(), states.end(), long(fullscreen)) != states.end();
  }

  bool secure_input_active() override { return false; }

  bool caps_lock_state() override {
    std::lock_guard guard(lock_);
    return caps_lock();
  }

 private:
  Display* d() const { return conn_->get(); }
  Window root() const { return DefaultRootWindow(d()); }

  CursorPos pointer() {
    Window root_ret, child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    XQueryPointer(d(), root(), &root_ret, &child, &x, &y, &wx, &wy, &mask);
    return {double(x), double(y)};
  }

  // The screens as last read, read again only once the server has told of a change: the engine
  // asks every two seconds, and each read is several round trips to the server.
  std::vector<Screen> screens() {
    if (!conn_) return {};
    if (screens_changed() || screens_.empty()) screens_ = read_screens();
    return screens_;
  }

  // Events that may change the screens: monitors declared or removed and the root window resized
  // (ConfigureNotify on the root), outputs and their modes (RandR's own), and the desktop's
  // resources, which hold its scale. Nothing reads this connection's events otherwise.
  void watch_screens() {
    XSelectInput(d(), root(), StructureNotifyMask | PropertyChangeMask);
    if (randr_monitors_) {
      XRRSelectInput(d(), root(), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
      int error_base = 0;
      XRRQueryExtension(d(), &randr_event_base_, &error_base);
    }
    XFlush(d());
  }

  // Takes every event that has arrived, without waiting for the server; true when one of them
  // may have changed the screens.
  bool screens_changed() {
    bool changed = false;
    while (XPending(d()) > 0) {
      XEvent event;
      XNextEvent(d(), &event);
      if (event.type == PropertyNotify) {
        changed |= event.xproperty.atom == XA_RESOURCE_MANAGER;
      } else if (event.type == ConfigureNotify || (randr_monitors_ && event.type >= randr_event_base_ &&
                                                   event.type < randr_event_base_ + RRNumberEvents)) {
        changed = true;
      }
    }
    return changed;
  }

  std::vector<Screen> read_screens() {
    auto out = randr_monitors_ ? monitors() : std::vector<Screen>{};
    // A server without RandR monitors still has its one screen: the whole root window.
    if (out.empty()) out.push_back(whole_screen());
    // Servers that flag no monitor primary (Xvfb, VNC, some drivers) still have one the desktop
    // starts on: the first they list.
    if (std::none_of(out.begin(), out.end(), [](const Screen& s) { return s.primary; })) out.front().primary = true;
    const double scale = desktop_scale();
    for (auto& s : out) s.scale = scale;
    std::stable_sort(out.begin(), out.end(), [](const Screen& a, const Screen& b) {
      if (a.primary != b.primary) return a.primary;
      return a.x < b.x;
    });
    return out;
  }

  std::vector<Screen> monitors() {
    std::vector<Screen> out;
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(d(), root(), True, &count);
    for (int i = 0; i < count; ++i) {
      const auto& m = list[i];
      Screen s;
      s.id = conn_->atom_name(m.name);
      s.name = "Display " + std::to_string(i + 1);
      s.x = m.x;
      s.y = m.y;
      s.width = m.width;
      s.height = m.height;
      s.primary = m.primary;
      out.push_back(std::move(s));
    }
    if (list) XRRFreeMonitors(list);
    return out;
  }

  Screen whole_screen() const {
    const int n = DefaultScreen(d());
    Screen s;
    s.id = "root";
    s.name = "Display 1";
    s.width = DisplayWidth(d(), n);
    s.height = DisplayHeight(d(), n);
    return s;
  }

  // The scale the desktop draws at, one for all monitors as on every X11 desktop: its settings
  // daemon says it as the Xft.dpi resource, 96 dots per inch being scale 1. What a monitor says
  // of its own size is no guide (a television may report 16 by 9 centimetres), so without the
  // resource the scale is 1.
  double desktop_scale() {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    double scale = 1.0;
    // Read afresh, unlike Xlib's copy taken when the connection opened.
    if (XGetWindowProperty(d(), root(), XA_RESOURCE_MANAGER, 0, 1 << 16, False, XA_STRING, &actual, &format, &items,
                           &after, &data) == Success &&
        data && format == 8) {
      std::string text(reinterpret_cast<const char*>(data), items);
      XrmInitialize();
      if (XrmDatabase db = XrmGetStringDatabase(text.c_str())) {
        char* type = nullptr;
        XrmValue value{};
        if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
          const double dpi = std::strtod(value.addr, nullptr);
          if (dpi >= 24 && dpi <= 96 * 8) scale = dpi / 96.0;
        }
        XrmDestroyDatabase(db);
      }
    }
    if (data) XFree(data);
    return scale;
  }

  void warp(double x, double y) {
    auto hold = hooks_.hold_warps();
    XWarpPointer(d(), None, root(), 0, 0, 0, 0, to_pixel(x), to_pixel(y));
    XFlush(d());
    last_.set({double(to_pixel(x)), double(to_pixel(y))});
  }

  std::vector<long> window_property(Window w, Atom name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(d(), w, name, 0, 64, False, type, &actual, &format, &items, &after, &data) == Success &&
        data && format == 32) {
      auto* values = reinterpret_cast<long*>(data);
      out.assign(values, values + items);
    }
    if (data) XFree(data);
    return out;
  }

  bool caps_lock() {
    if (!conn_) return false;
    XkbStateRec state{};
    if (XkbGetState(d(), XkbUseCoreKbd, &state) != Success) return false;
    return state.locked_mods & LockMask;
  }

  void send_key(int keycode, bool pressed) {
    own_.expect({pressed ? XI_RawKeyPress : XI_RawKeyRelease, keycode});
    XTestFakeKeyEvent(d(), unsigned(keycode), pressed, CurrentTime);
  }

  void send_button(unsigned button, bool pressed) {
    own_.expect({pressed ? XI_RawButtonPress : XI_RawButtonRelease, int(button)});
    XTestFakeButtonEvent(d(), button, pressed, CurrentTime);
  }

  // A position is a warp, as the server makes it for any client: the desktop sees the motion and
  // counts it as the user's activity, but no device reports it, so the hooks are not woken for
  // the thousands of moves a second of the computer driving this one (XTest's motion reaches
  // them as any XTest client's, which they can tell apart only after waking). The engine puts
  // the pointer on one of the screens, where the server leaves it: no need to ask where it went.
  void inject(const inject::MoveAbs& m) { warp(m.x, m.y); }
  void inject(const inject::MoveRel& m) {
    own_.expect({XI_RawMotion, 0});
    XTestFakeRelativeMotionEvent(d(), to_pixel(m.dx), to_pixel(m.dy), CurrentTime);
    // Where the move left the pointer (the server keeps it on the screens) is where the user's
    // next motion is measured from. The query follows the move on this connection, so it answers
    // after the move is done; motion the hooks read later is measured from there.
    last_.set(pointer());
  }
  void inject(const inject::Button& b) {
    if (auto n = button_number(b.button)) send_button(*n, b.pressed);
  }
  // The wheel turns in whole notches on X11; what is left of a notch waits for the next turn.
  void inject(const inject::Wheel& w) {
    const double tx = w.dx + wheel_rem_x_, ty = w.dy + wheel_rem_y_;
    const double sx = std::isfinite(tx) ? std::trunc(tx) : 0, sy = std::isfinite(ty) ? std::trunc(ty) : 0;
    wheel_rem_x_ = std::isfinite(tx) ? tx - sx : 0;
    wheel_rem_y_ = std::isfinite(ty) ? ty - sy : 0;
    click(sy > 0 ? 4 : 5, std::min(std::fabs(sy), 1000.0));
    click(sx > 0 ? 7 : 6, std::min(std::fabs(sx), 1000.0));
  }
  void inject(const inject::Key& k) {
    auto code = keymap::usage_to_evdev(k.usage);
    if (!code) return;
    // While forwarding the engine injects only what must act here (a media key kept here).
    if (!hooks_.send_key_here(*code + 8, k.pressed)) send_key(*code + 8, k.pressed);
  }
  void inject(const inject::CapsLock& c) {
    if (caps_lock() == c.on) return;
    XkbLockModifiers(d(), XkbUseCoreKbd, LockMask, c.on ? LockMask : 0);
  }

  void click(unsigned button, double times) {
    for (int i = 0; i < int(times); ++i) {
      send_button(button, true);
      send_button(button, false);
    }
  }

  std::mutex lock_;  // the connection is used by one thread at a time
  Result<Connection> conn_;
  const bool randr_monitors_;  // asked once: Xlib complains on stderr at every call to a missing extension
  const bool wayland_;         // the hooks cannot work, and say why
  int randr_event_base_ = 0;
  std::vector<Screen> screens_;  // empty until first read
  bool hidden_ = false;
  double wheel_rem_x_ = 0, wheel_rem_y_ = 0;
  OwnInjections own_;
  LastPointer last_;
  InputHooks hooks_;
};

}  // namespace

std::shared_ptr<Platform> make_x11_platform(const std::string& display_name) {
  // Only the session's own display belongs to it; a display named outright is an X server's.
  const bool wayland = display_name.empty() && wayland_session();
  return std::make_shared<X11Platform>(display_name, Connection::open(display_name), wayland);
}

}  // namespace quolla::x11
