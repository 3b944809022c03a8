/*
 * Scripts a computer's input side for tests. Setters fix what the system reports. The user_* calls
 * play a person's input through the hooks' shared state, but only while start_hooks has left the
 * hooks running. The Platform overrides record injected input and cursor calls for the test to
 * read back. All state sits under one mutex, and hook events and the inject observer run after it
 * is released.
 */
#include "quolla-core/platform/sim/sim_platform.hpp"

#include "quolla-core/world.hpp"

#include <algorithm>
#include <optional>
#include <variant>

namespace quolla::sim {

using platform::CursorPos;
using platform::HookEvent;
using platform::HookShared;
using Lock = std::lock_guard<std::mutex>;

void SimPlatform::set_screens(std::vector<Screen> screens) {
  Lock lock(mutex_);
  screens_ = std::move(screens);
}

void SimPlatform::set_cursor(double x, double y) {
  Lock lock(mutex_);
  cursor_ = {x, y};
}

void SimPlatform::set_permission(platform::PermissionState state) {
  Lock lock(mutex_);
  permission_ = state;
}

void SimPlatform::set_hook_start(HookStart outcome, std::string message) {
  Lock lock(mutex_);
  hook_start_ = outcome;
  hook_start_message_ = std::move(message);
}

void SimPlatform::set_edge_requires_motion(bool on) {
  Lock lock(mutex_);
  edge_requires_motion_ = on;
}

void SimPlatform::set_fullscreen(bool on) {
  Lock lock(mutex_);
  fullscreen_ = on;
}

void SimPlatform::set_secure_input(bool on) {
  Lock lock(mutex_);
  secure_input_ = on;
}

void SimPlatform::set_caps_lock(bool on) {
  Lock lock(mutex_);
  caps_lock_ = on;
}

// Handed-over shared state counts only once the hooks run, so user input before a successful start
// returns false.
std::shared_ptr<HookShared> SimPlatform::running_hooks() const {
  Lock lock(mutex_);
  return hooks_running_ ? hook_shared_ : nullptr;
}

// Events are reported outside the platform's lock: a sink may well call back into it.

bool SimPlatform::user_key(std::uint32_t usage, bool pressed) {
  auto shared = running_hooks();
  if (!shared) return false;
  // The held-key record is updated on every press and release, whatever the hook then does with
  // the key.
  const bool repeat = down_keys_.track(usage, pressed);
  return platform::hook_key_event(*shared, usage, pressed, repeat);
}

bool SimPlatform::user_button(MouseButton button, bool pressed) {
  auto shared = running_hooks();
  return shared && platform::hook_button_event(*shared, button, pressed);
}

bool SimPlatform::user_move(double x, double y) {
  std::shared_ptr<HookShared> shared;
  CursorPos cursor;
  {
    Lock lock(mutex_);
    shared = hooks_running_ ? hook_shared_ : nullptr;
    // A motion that reaches the system moves the cursor before anyone can ask where it is.
    if (!shared || !platform::hook_forwarding(*shared)) cursor_ = {x, y};
    cursor = cursor_;
  }
  return shared && platform::hook_motion_event(*shared, last_pointer_, {x, y}, cursor);
}

bool SimPlatform::user_move_by(double dx, double dy) {
  CursorPos to;
  {
    Lock lock(mutex_);
    to = {cursor_.x + dx, cursor_.y + dy};
    // Unclamped while parked, so motion past a screen edge still reaches the hook; otherwise a
    // move from (10, 10) by (-20, 0) is clamped to the screens.
    const bool parked = hooks_running_ && platform::hook_forwarding(*hook_shared_);
    if (!parked) {
      auto on_screen = clamp_to_screens(screens_, to.x, to.y);
      to = {on_screen.x, on_screen.y};
    }
  }
  return user_move(to.x, to.y);
}

bool SimPlatform::user_wheel(std::int16_t delta, bool horizontal) {
  auto shared = running_hooks();
  return shared && platform::hook_wheel(*shared, delta, horizontal);
}

// Unlike the user_* calls, this pushes into any shared state handed over, running or not.
bool SimPlatform::deliver(HookEvent event) {
  std::shared_ptr<HookShared> shared;
  {
    Lock lock(mutex_);
    shared = hook_shared_;
  }
  if (!shared) return false;
  platform::push_hook_event(*shared, std::move(event));
  return true;
}

std::vector<platform::InjectEvent> SimPlatform::injected() const {
  Lock lock(mutex_);
  return injected_;
}

std::vector<CursorCall> SimPlatform::cursor_calls() const {
  Lock lock(mutex_);
  return cursor_calls_;
}

void SimPlatform::clear_records() {
  Lock lock(mutex_);
  injected_.clear();
  cursor_calls_.clear();
}

bool SimPlatform::cursor_hidden() const {
  Lock lock(mutex_);
  return cursor_hidden_;
}

bool SimPlatform::hooks_running() const {
  Lock lock(mutex_);
  return hooks_running_;
}

int SimPlatform::permission_requests() const {
  Lock lock(mutex_);
  return permission_requests_;
}

int SimPlatform::permission_settings_opened() const {
  Lock lock(mutex_);
  return permission_settings_opened_;
}

std::vector<Screen> SimPlatform::list_screens() {
  Lock lock(mutex_);
  return screens_;
}

CursorPos SimPlatform::cursor_pos() {
  Lock lock(mutex_);
  return cursor_;
}

Result<> SimPlatform::start_hooks(std::shared_ptr<HookShared> shared) {
  HookEvent report = platform::hook::Running{};
  {
    Lock lock(mutex_);
    // Shared state is replaced first, even when the start then fails.
    hook_shared_ = shared;
    // Hooks already running report Running again, whatever hook_start_ says.
    if (!hooks_running_) {
      switch (hook_start_) {
        case HookStart::run: hooks_running_ = true; break;
        // A refusal still returns success and reports Failed through the shared state.
        case HookStart::refuse: report = platform::hook::Failed{hook_start_message_}; break;
        // A hard failure returns the error and pushes no event.
        case HookStart::fail: return fail(hook_start_message_);
      }
    }
  }
  // A null shared state starts nothing visible and receives no report.
  if (shared) platform::push_hook_event(*shared, std::move(report));
  return {};
}

void SimPlatform::hide_cursor() {
  Lock lock(mutex_);
  auto park = std::find_if(screens_.begin(), screens_.end(), [](const Screen& s) { return s.primary; });
  // With no primary screen the first one is used; with no screens the cursor stays put but is
  // still hidden. A primary at x 1920, width 1280 parks at x 2560.
  if (park == screens_.end()) park = screens_.begin();
  if (park != screens_.end()) cursor_ = {park->x + park->width * 0.5, park->y + park->height * 0.5};
  cursor_hidden_ = true;
  cursor_calls_.push_back({CursorOp::hide, cursor_.x, cursor_.y});
}

void SimPlatform::show_cursor(double x, double y) {
  Lock lock(mutex_);
  cursor_ = {x, y};
  // last_pointer_ follows every position the engine sets, so the next hook motion is measured from
  // here.
  last_pointer_.set(cursor_);
  cursor_hidden_ = false;
  cursor_calls_.push_back({CursorOp::show, x, y});
}

void SimPlatform::warp_cursor(double x, double y) {
  Lock lock(mutex_);
  cursor_ = {x, y};
  last_pointer_.set(cursor_);
  cursor_calls_.push_back({CursorOp::warp, x, y});
}

void SimPlatform::on_inject(std::function<void(const platform::InjectEvent&)> observer) {
  Lock lock(mutex_);
  inject_observer_ = std::move(observer);
}

void SimPlatform::inject_input(const platform::InjectEvent& event) {
  std::function<void(const platform::InjectEvent&)> observer;
  {
    Lock lock(mutex_);
    // Every injected event is recorded, but only moves and Caps Lock change state; none is fed
    // back to the hooks.
    injected_.push_back(event);
    if (auto* m = std::get_if<platform::inject::MoveAbs>(&event)) {
      cursor_ = {m->x, m->y};
      last_pointer_.set(cursor_);
    } else if (auto* r = std::get_if<platform::inject::MoveRel>(&event)) {
      cursor_ = {cursor_.x + r->dx, cursor_.y + r->dy};
      last_pointer_.set(cursor_);
    } else if (auto* c = std::get_if<platform::inject::CapsLock>(&event)) {
      caps_lock_ = c->on;
    }
    // The observer is copied under the lock and called after it, so it may call back into the
    // platform.
    observer = inject_observer_;
  }
  if (observer) observer(event);
}

bool SimPlatform::edge_requires_motion() {
  Lock lock(mutex_);
  return edge_requires_motion_;
}

platform::PermissionState SimPlatform::input_permission() {
  Lock lock(mutex_);
  return permission_;
}

void SimPlatform::request_permissions() {
  Lock lock(mutex_);
  // Only counted; the permission state changes solely through set_permission.
  ++permission_requests_;
}

void SimPlatform::open_permission_settings() {
  Lock lock(mutex_);
  ++permission_settings_opened_;
}

bool SimPlatform::fullscreen_active() {
  Lock lock(mutex_);
  return fullscreen_;
}

bool SimPlatform::secure_input_active() {
  Lock lock(mutex_);
  return secure_input_;
}

bool SimPlatform::caps_lock_state() {
  Lock lock(mutex_);
  return caps_lock_;
}

}  // namespace quolla::sim
