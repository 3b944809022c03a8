#include "quolla-core/platform/x11/input_hooks.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include "quolla-core/platform/keymap.hpp"
#include "quolla-core/platform/x11/key_repeat.hpp"
#include "quolla-core/platform/x11/raw_events.hpp"
#include "quolla-core/platform/x11/x11_connection.hpp"
#include "quolla-core/result.hpp"

namespace quolla::x11 {
namespace {

using platform::CursorPos;
using platform::HookShared;
using platform::HotkeyEntry;
using Clock = std::chrono::steady_clock;

// How long a grab refused by another client is tried again before control is sent home.
constexpr auto kGrabPatience = std::chrono::milliseconds(150);
constexpr auto kGrabRetry = std::chrono::milliseconds(10);
// Motion that comes more than twice as often as this is read once per this time, all of it at
// once: a mouse reporting 8,000 times a second would wake the thread 8,000 times (a wake-up is
// most of what the hooks cost), and moves seen a millisecond apart are still smooth. Slower motion
// (a mouse reporting 1,000 times a second) and a move after a pause are read as they come.
constexpr auto kGather = std::chrono::microseconds(1000);
constexpr const char* kGrabRefused =
    "Another program holds the keyboard or mouse (an open menu, perhaps), so they stayed on this computer.";
// A hotkey matches whatever the lock keys are: NumLock is Mod2 on every usual layout.
constexpr std::array<unsigned, 4> kLockVariants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned hotkey_modifiers(const HotkeyEntry& h) {
  return (h.ctrl ? ControlMask : 0) | (h.shift ? ShiftMask : 0) | (h.alt ? Mod1Mask : 0) | (h.meta ? Mod4Mask : 0);
}

// The slave devices XTest clients send through: only their events can be ours.
std::set<int> xtest_devices(Display* d) {
  std::set<int> ids;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count);
  for (int i = 0; i < count; ++i)
    if (std::strstr(devices[i].name, "XTEST")) ids.insert(devices[i].deviceid);
  XIFreeDeviceInfo(devices);
  return ids;
}

// Whether a button held here when forwarding began is still down: a drag begun here.
bool dragging(HookShared& shared) {
  std::lock_guard guard(shared.lock);
  return shared.buttons_at_forward_start != 0;
}

std::optional<MouseButton> button_of(int detail) {
  switch (detail) {
    case 1: return MouseButton::left;
    case 2: return MouseButton::middle;
    case 3: return MouseButton::right;
    case 8: return MouseButton::x1;
    case 9: return MouseButton::x2;
    default: return std::nullopt;
  }
}

// The hook thread's two connections: one reads the raw events, the other holds the grabs. The
// server gives raw events to every client that selected them, whatever grab is active, except to
// the grabbing client itself; so the reader must never grab.
class HookSession {
 public:
  HookSession(RawEventReader reader, Connection grabs, OwnInjections& own, platform::LastPointer& last,
              std::mutex& warps)
      : reader_(std::move(reader)),
        grabs_(std::move(grabs)),
        own_(own),
        last_(last),
        warps_(warps),
        xtest_(xtest_devices(grabs_.get())) {}

  void follow(HookShared& shared, Park park) {
    park_ = park;
    follow_forwarding(shared);
    std::optional<std::vector<HotkeyEntry>> hotkeys;
    {
      std::lock_guard guard(shared.lock);
      if (shared.hotkeys != hotkeys_) hotkeys = shared.hotkeys;
    }
    if (hotkeys) grab_hotkeys(std::move(*hotkeys));
  }

  // Keys for this desktop while forwarding: the keyboard is let go for them, so that they reach
  // whoever would have had them, and then taken again.
  void send_here(const std::vector<KeyHere>& keys) {
    std::vector<KeyHere> now;
    for (const auto& k : keys) {
      // The server keeps one down state per key for the whole keyboard: a press sent while the
      // user still holds the key is dropped, and so is its release after the user's. Such a key
      // is sent whole when the user lets go.
      const auto usage = keymap::evdev_to_usage(static_cast<std::uint32_t>(k.keycode - 8));
      if (k.pressed && usage && down_keys_.held(*usage)) {
        held_here_.insert(k.keycode);
        continue;
      }
      if (!k.pressed && held_here_.erase(k.keycode) != 0) now.push_back({k.keycode, true});
      now.push_back(k);
    }
    if (now.empty()) return;
    if (grabbed_) XUngrabKeyboard(d(), CurrentTime);
    for (const auto& k : now) {
      own_.expect({k.pressed ? XI_RawKeyPress : XI_RawKeyRelease, k.keycode});
      XTestFakeKeyEvent(d(), unsigned(k.keycode), k.pressed, CurrentTime);
    }
    // A desktop's passive grab of a media key may hold the keyboard until the key is released;
    // until then the next pass tries again.
    if (grabbed_ && XGrabKeyboard(d(), root(), False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) {
      XUngrabPointer(d(), CurrentTime);
      grabbed_ = false;
    }
    XSync(d(), False);
  }

  // Takes every event the connections hold, reading a socket only when the wait found it
  // readable; false when the reader's connection is gone.
  bool drain(HookShared& shared) {
    // What the grabs take is known from the raw events already.
    if (grabs_ready_) XEventsQueued(grabs_.get(), QueuedAfterReading);
    while (XEventsQueued(grabs_.get(), QueuedAlready) > 0) {
      XEvent ev;
      XNextEvent(grabs_.get(), &ev);
    }
    if (reader_ready_) {
      read_.clear();
      if (!reader_.read(read_)) return false;
      gather(std::count_if(read_.begin(), read_.end(), [](const RawInput& in) { return in.type == XI_RawMotion; }));
      for (const auto& in : read_) handle(shared, in);
    }
    reader_ready_ = grabs_ready_ = false;
    report_motion(shared);
    if (auto usage = repeat_.due(KeyRepeat::Clock::now())) platform::hook_key_event(shared, *usage, true, true);
    return true;
  }

  // Waits until either connection has input or the wake-up is written, for as long as nothing
  // else is due (a repeating key, another try at a grab, the end of a gathering of motion);
  // whether the wake-up was. With nothing due it waits for ever.
  bool wait(int wake_fd) {
    // Events Xlib has already read sit in its queue, not on the socket; the reader keeps none.
    if (XEventsQueued(grabs_.get(), QueuedAlready) > 0) return false;
    // While motion gathers, the reader's socket is left alone until the gathering ends, and then
    // read at once.
    const bool gathering = next_read_ && *next_read_ > Clock::now();
    if (next_read_ && !gathering) {
      reader_ready_ = true;
      return false;
    }
    pollfd fds[3] = {{grabs_.fd(), POLLIN, 0}, {wake_fd, POLLIN, 0}, {reader_.fd(), POLLIN, 0}};
    const auto due = next_due();
    timespec limit{};
    if (due) {
      const auto left = std::max(Clock::duration::zero(), *due - Clock::now());
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
      limit = {static_cast<time_t>(secs.count()),
               static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count())};
    }
    if (::ppoll(fds, gathering ? 2 : 3, due ? &limit : nullptr, nullptr) <= 0) return false;
    grabs_ready_ = fds[0].revents != 0;
    reader_ready_ = !gathering && fds[2].revents != 0;
    return fds[1].revents != 0;
  }

 private:
  Display* d() const { return grabs_.get(); }

  // After a read that found `motions` moves: the next read waits for a gathering to end when
  // this read came within half a gathering of the last, or ended a gathering that found more
  // than one move; motion any slower is read as it comes.
  void gather(std::ptrdiff_t motions) {
    const auto now = Clock::now();
    const bool gathered = next_read_.has_value();
    next_read_.reset();
    if (motions == 0) return;
    const bool fast = gathered ? motions > 1 : last_motion_read_ && now - *last_motion_read_ < kGather / 2;
    if (fast) next_read_ = now + kGather;
    last_motion_read_ = now;
  }

  // When the thread has something to do without an event: a key repeats, a refused grab is
  // tried again, gathered motion is read.
  std::optional<Clock::time_point> next_due() const {
    std::optional<Clock::time_point> due = repeat_.next();
    auto sooner = [&](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
    if (refused_since_) sooner(Clock::now() + kGrabRetry);
    if (next_read_) sooner(*next_read_);
    return due;
  }
  Window root() const { return DefaultRootWindow(d()); }

  void follow_forwarding(HookShared& shared) {
    if (!platform::hook_forwarding(shared)) {
      refused_since_.reset();
      drag_hold_.reset();
      if (refused_) {
        // Control is home again; the hooks are as good as ever.
        refused_ = false;
        platform::push_hook_event(shared, platform::hook::Running{});
      }
      if (grabbed_) {
        XUngrabKeyboard(d(), CurrentTime);
        XUngrabPointer(d(), CurrentTime);
        grabbed_ = false;
        XFlush(d());
      }
      return;
    }
    if (grabbed_ || refused_) return;
    if (grab()) {
      grabbed_ = true;
      refused_since_.reset();
      // Such as the cursor of a drag that crossed, now that it is ours.
      park(shared, park_.at);
      drag_hold_.reset();
      return;
    }
    // A drag begun here holds the pointer until its button comes up; the grab waits for that.
    if (dragging(shared)) return;
    // Another client's grab (an open menu) refuses ours, and what is typed would reach both
    // computers: tried again for a moment, then control is sent home.
    const auto now = std::chrono::steady_clock::now();
    if (!refused_since_) refused_since_ = now;
    if (now - *refused_since_ < kGrabPatience) return;
    refused_since_.reset();
    refused_ = true;
    platform::push_hook_event(shared, platform::hook::Failed{kGrabRefused});
  }

  bool grab() {
    // No event of the grab is asked for: the raw events tell everything.
    if (XGrabPointer(d(), root(), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
      return false;
    if (XGrabKeyboard(d(), root(), False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) {
      XUngrabPointer(d(), CurrentTime);
      XFlush(d());
      return false;
    }
    XFlush(d());
    return true;
  }

  CursorPos pointer() const {
    Window root_ret, child;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d(), root(), &root_ret, &child, &x, &y, &wx, &wy, &mask);
    return {double(x), double(y)};
  }

  // What the hooks pass on while the keyboard is grabbed went to the grab: the window with the
  // focus is sent it, as it would have had it.
  void pass_to_focus(int type, int keycode) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d(), &focus, &revert);
    if (focus == None || focus == PointerRoot) return;
    Window root_ret, child;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned state = 0;
    XQueryPointer(d(), root(), &root_ret, &child, &x, &y, &wx, &wy, &state);
    XEvent ev{};
    ev.xkey.type = type == XI_RawKeyPress ? KeyPress : KeyRelease;
    ev.xkey.display = d();
    ev.xkey.window = focus;
    ev.xkey.root = root();
    ev.xkey.time = CurrentTime;
    ev.xkey.x_root = x;
    ev.xkey.y_root = y;
    ev.xkey.state = state;
    ev.xkey.keycode = unsigned(keycode);
    ev.xkey.same_screen = True;
    XSendEvent(d(), focus, True, type == XI_RawKeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    XFlush(d());
  }

  void grab_hotkeys(std::vector<HotkeyEntry> hotkeys) {
    for (const auto& h : hotkeys_) each_grab(h, [&](int code, unsigned mods) { XUngrabKey(d(), code, mods, root()); });
    hotkeys_ = std::move(hotkeys);
    for (const auto& h : hotkeys_)
      each_grab(h, [&](int code, unsigned mods) {
        XGrabKey(d(), code, mods, root(), False, GrabModeAsync, GrabModeAsync);
      });
    XFlush(d());
  }

  template <class F> static void each_grab(const HotkeyEntry& h, F&& f) {
    auto code = keymap::usage_to_evdev(h.usage);
    if (!code) return;
    for (unsigned lock : kLockVariants) f(*code + 8, hotkey_modifiers(h) | lock);
  }

  void handle(HookShared& shared, const RawInput& raw) {
    const int type = raw.type;
    const int detail = type == XI_RawMotion ? 0 : raw.detail;
    if (xtest_.count(raw.source) && own_.claim({type, detail})) return;
    if (type == XI_RawMotion) return add_motion(shared, raw.moved);
    // Motion read before this event is reported before it.
    report_motion(shared);
    switch (type) {
      case XI_RawKeyPress:
      case XI_RawKeyRelease: {
        auto usage = keymap::evdev_to_usage(static_cast<std::uint32_t>(raw.detail - 8));
        // A key the program does not know is never its to keep.
        if (!usage) {
          if (grabbed_) pass_to_focus(type, raw.detail);
          return;
        }
        const bool pressed = type == XI_RawKeyPress;
        const bool repeat = down_keys_.track(*usage, pressed);
        if (!pressed) repeat_.release(*usage);
        if (pressed && !repeat) repeat_.press(*usage, repeat_rate(raw.detail), KeyRepeat::Clock::now());
        // Such as the release of a key held here when forwarding began.
        if (!platform::hook_key_event(shared, *usage, pressed, repeat) && grabbed_) pass_to_focus(type, raw.detail);
        return;
      }
      case XI_RawButtonPress:
      case XI_RawButtonRelease: {
        const bool pressed = type == XI_RawButtonPress;
        if (auto button = button_of(raw.detail)) {
          platform::hook_button_event(shared, *button, pressed);
        } else if (pressed && raw.detail >= 4 && raw.detail <= 7) {
          // Buttons 4 and 5 turn the wheel away from and towards the user, 6 and 7 left and right.
          const std::int16_t delta = (raw.detail == 4 || raw.detail == 7) ? 120 : -120;
          platform::hook_wheel(shared, delta, raw.detail >= 6);
        }
        return;
      }
      default: return;
    }
  }

  // The keyboard's repeat settings for a key, read at each press so that a change in the
  // desktop's settings counts at once; none when the key does not repeat.
  std::optional<KeyRepeat::Rate> repeat_rate(int keycode) const {
    XkbDescPtr xkb = XkbAllocKeyboard();
    if (!xkb) return std::nullopt;
    xkb->device_spec = XkbUseCoreKbd;
    std::optional<KeyRepeat::Rate> rate;
    if (XkbGetControls(d(), XkbRepeatKeysMask | XkbPerKeyRepeatMask | XkbControlsEnabledMask, xkb) == Success &&
        xkb->ctrls) {
      const auto& c = *xkb->ctrls;
      const bool repeats = (c.enabled_ctrls & XkbRepeatKeysMask) && keycode >= 0 && keycode < 256 &&
                           (c.per_key_repeat[keycode / 8] & (1 << (keycode % 8)));
      if (repeats)
        rate = KeyRepeat::Rate{std::chrono::milliseconds(c.repeat_delay), std::chrono::milliseconds(c.repeat_interval)};
    }
    XkbFreeKeyboard(xkb, 0, True);
    return rate;
  }

  // A motion's own deltas, as the server moved the pointer for it (its acceleration included, so
  // that what is forwarded is what the cursor would have done here); they add up until reported.
  // While forwarding, a move against the motion added up so far is reported apart: the peer's
  // pointer may stop at an edge in between, and their sum would take back every move after the
  // edge (a push into the top edge read at once with the moves down from it ends short by them).
  void add_motion(HookShared& shared, CursorPos moved) {
    const bool back = moved_.x * moved.x < 0 || moved_.y * moved.y < 0;
    if (back && platform::hook_forwarding(shared)) report_motion(shared);
    moved_.x += moved.x;
    moved_.y += moved.y;
    motion_ = true;
  }

  // The motion read since the last report, as one event. While forwarding it is the sum of the
  // events' deltas, so that no move is lost whatever the cursor does meanwhile; otherwise it is
  // where the pointer is now, asked once for all of it.
  void report_motion(HookShared& shared) {
    if (!motion_) return;
    const CursorPos moved = moved_;
    moved_ = {};
    motion_ = false;
    if (!platform::hook_forwarding(shared)) {
      platform::hook_motion_event(shared, last_, pointer(), park_.at);
      return;
    }
    if (moved.x == 0 && moved.y == 0) return;
    platform::push_hook_event(shared, platform::hook::Motion{park_.at.x, park_.at.y, moved.x, moved.y});
    // The grab keeps the desktop from seeing the motion, not the cursor from moving: it goes back
    // to the park now and then.
    wander_.x += moved.x;
    wander_.y += moved.y;
    if (grabbed_) {
      if (std::fabs(wander_.x) >= park_.slack || std::fabs(wander_.y) >= park_.slack) park(shared, park_.at);
      return;
    }
    // Without the grab the desktop sees every move: the cursor goes back at once, and what a drag
    // begun here drags stays where the pointer left this screen, the last place it was seen here.
    if (!drag_hold_ && dragging(shared)) drag_hold_ = last_.get().value_or(park_.at);
    park(shared, drag_hold_ ? *drag_hold_ : park_.at);
  }

  void park(HookShared& shared, CursorPos at) {
    // This very motion may have brought control home and the cursor been shown at the edge
    // since; a return to the park after that would strand it in the middle of the screen.
    std::lock_guard guard(warps_);
    if (!platform::hook_forwarding(shared)) return;
    XWarpPointer(d(), None, root(), 0, 0, 0, 0, static_cast<int>(at.x), static_cast<int>(at.y));
    XSync(d(), False);  // done before any warp of the platform's own connection
    wander_ = {};
  }

  RawEventReader reader_;
  Connection grabs_;
  OwnInjections& own_;
  platform::LastPointer& last_;
  std::mutex& warps_;
  const std::set<int> xtest_;
  platform::DownKeys down_keys_;
  // Keys for this desktop pressed while the user held them, sent when the user lets go.
  std::set<int> held_here_;
  KeyRepeat repeat_;
  std::vector<HotkeyEntry> hotkeys_;
  bool grabbed_ = false;
  // Since when another client's grab has refused ours; whether control was sent home for it.
  std::optional<std::chrono::steady_clock::time_point> refused_since_;
  bool refused_ = false;
  Park park_;
  // Where a drag that began here holds the cursor while it is forwarded.
  std::optional<CursorPos> drag_hold_;
  // Motion read and not yet reported; how far the hidden cursor has gone from where it was put.
  CursorPos moved_;
  bool motion_ = false;
  CursorPos wander_;
  bool reader_ready_ = true, grabs_ready_ = true;
  // While motion gathers, when the reader's socket is read next; when motion was last read.
  std::optional<Clock::time_point> next_read_, last_motion_read_;
  std::vector<RawInput> read_;
};

Result<std::unique_ptr<HookSession>> open_session(const std::string& display_name, OwnInjections& own,
                                                  platform::LastPointer& last, std::mutex& warps) {
  auto reader = RawEventReader::open(display_name);
  if (!reader) return fail(reader.error().message);
  auto grabs = Connection::open(display_name);
  if (!grabs) return fail(grabs.error().message);
  return std::make_unique<HookSession>(std::move(*reader), std::move(*grabs), own, last, warps);
}

}  // namespace

InputHooks::InputHooks(std::string display_name, OwnInjections& own, platform::LastPointer& last)
    : display_name_(std::move(display_name)), own_(own), last_(last), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (wake_fd_ < 0) wake_error_ = last_os_error().message;
}

InputHooks::~InputHooks() {
  stop_ = true;
  wake();
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void InputHooks::start(std::shared_ptr<HookShared> shared) {
  std::lock_guard guard(lock_);
  shared_ = shared;
  if (running_) {
    platform::push_hook_event(*shared, platform::hook::Running{});
    wake();  // to take up the new state's hotkeys and forwarding
    return;
  }
  if (thread_.joinable()) thread_.join();  // an earlier attempt that failed
  // Without its wake-up the thread could never be told to stop, and its end would wait for ever.
  if (wake_fd_ < 0) {
    platform::push_hook_event(*shared, platform::hook::Failed{"The input hooks could not start: " + wake_error_});
    return;
  }
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void InputHooks::wake() {
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)::write(wake_fd_, &one, sizeof one);
}

std::unique_lock<std::mutex> InputHooks::hold_warps() { return std::unique_lock(warps_); }

void InputHooks::set_park(Park at) {
  std::lock_guard guard(lock_);
  park_ = at;
}

bool InputHooks::dragging() {
  auto shared = current();
  return shared && x11::dragging(*shared);
}

bool InputHooks::send_key_here(int keycode, bool pressed) {
  {
    std::lock_guard guard(lock_);
    if (!running_ || !shared_ || !platform::hook_forwarding(*shared_)) return false;
    keys_here_.push_back({keycode, pressed});
  }
  wake();
  return true;
}

std::shared_ptr<HookShared> InputHooks::current() {
  std::lock_guard guard(lock_);
  return shared_;
}

void InputHooks::run() {
  pthread_setname_np(pthread_self(), "quolla-hooks");
  auto session = open_session(display_name_, own_, last_, warps_);
  if (!session) {
    platform::push_hook_event(*current(), platform::hook::Failed{session.error().message});
    running_ = false;
    return;
  }
  platform::push_hook_event(*current(), platform::hook::Running{});
  while (!stop_) {
    auto shared = current();
    Park park;
    {
      std::lock_guard guard(lock_);
      park = park_;
    }
    std::vector<KeyHere> keys_here;
    {
      std::lock_guard guard(lock_);
      keys_here.swap(keys_here_);
    }
    (*session)->follow(*shared, park);
    (*session)->send_here(keys_here);
    if (!(*session)->drain(*shared)) {
      platform::push_hook_event(*shared, platform::hook::Failed{"The connection to the X display was lost."});
      running_ = false;
      return;
    }
    if ((*session)->wait(wake_fd_)) {
      std::uint64_t count;
      (void)::read(wake_fd_, &count, sizeof count);
    }
  }
}

}  // namespace quolla::x11
