/*
 * HookEvents is a mutex-guarded queue: its sink pushes each event and wakes waiters, and next and
 * until pop events with a timeout. InputSpy's thread installs low-level keyboard and mouse hooks
 * and pumps messages so they run; each hook call appends to one shared list, which take empties.
 * The send functions inject input through SendInput.
 */
#include "win_support.hpp"

#include <atomic>

namespace quolla::test {
namespace {

// The list is shared because the hook procedures are plain functions with no object to reach.
std::mutex g_seen_mutex;
std::vector<SeenInput> g_seen;

void record(SeenInput seen) {
  std::lock_guard guard(g_seen_mutex);
  g_seen.push_back(seen);
}

LRESULT CALLBACK spy_keyboard(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto& k = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    record({true, wparam, k.vkCode, k.scanCode, k.flags, {}, 0, k.dwExtraInfo});
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK spy_mouse(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto& m = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
    record({false, wparam, 0, 0, m.flags, m.pt, m.mouseData, m.dwExtraInfo});
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

platform::HookEventSink HookEvents::sink() {
  return [this](platform::HookEvent e) {
    std::lock_guard guard(mutex_);
    events_.push_back(std::move(e));
    ready_.notify_all();
  };
}

std::optional<platform::HookEvent> HookEvents::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // A false result means the queue was still empty when the wait ran out.
  if (!ready_.wait_for(lock, wait, [&] { return !events_.empty(); })) return std::nullopt;
  auto e = std::move(events_.front());
  events_.pop_front();
  return e;
}

std::vector<platform::HookEvent> HookEvents::until(const platform::HookEvent& last) {
  std::vector<platform::HookEvent> out;
  // Each step waits the default 2s, so the result ends early if an event never arrives.
  while (auto e = next()) {
    out.push_back(*e);
    if (*e == last) break;
  }
  return out;
}

InputSpy::InputSpy() {
  std::atomic<bool> ready{false};
  thread_ = std::thread([&] {
    MSG msg;
    // This creates the thread's message queue before its id is published, so the destructor's
    // WM_QUIT can be posted to it.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    thread_id_ = GetCurrentThreadId();
    HHOOK k = SetWindowsHookExW(WH_KEYBOARD_LL, spy_keyboard, GetModuleHandleW(nullptr), 0);
    HHOOK m = SetWindowsHookExW(WH_MOUSE_LL, spy_mouse, GetModuleHandleW(nullptr), 0);
    // The constructor spins on this flag, so the hooks are in place, and the local flag is still
    // alive, until it returns.
    ready = true;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    UnhookWindowsHookEx(m);
    UnhookWindowsHookEx(k);
  });
  while (!ready) Sleep(1);
  take();
}

InputSpy::~InputSpy() {
  // WM_QUIT ends the pump, so the thread unhooks before join.
  PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
  thread_.join();
}

std::vector<SeenInput> InputSpy::take() {
  std::lock_guard guard(g_seen_mutex);
  return std::exchange(g_seen, {});
}

void send_key(WORD scan, bool pressed, bool extended) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wScan = scan;
  in.ki.dwFlags = KEYEVENTF_SCANCODE | (pressed ? 0 : KEYEVENTF_KEYUP) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
  SendInput(1, &in, sizeof in);
}

void send_mouse(DWORD flags, DWORD data, LONG dx, LONG dy) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.mouseData = data;
  in.mi.dx = dx;
  in.mi.dy = dy;
  SendInput(1, &in, sizeof in);
}

void send_fence() {
  constexpr WORD kF24 = 0x76;
  send_key(kF24, true);
  send_key(kF24, false);
}

}  // namespace quolla::test
