#include "quolla-core/platform/windows/hooks.hpp"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "quolla-core/platform/keymap.hpp"
#include "quolla-core/platform/windows/injection.hpp"
#include "quolla-core/platform/windows/thread_name.hpp"

namespace quolla::windows {
namespace {

using platform::HookShared;

// The hook state the hooks decide with; replaced by each start_hooks.
struct HookSlot {
  std::shared_mutex lock;
  std::shared_ptr<HookShared> shared;
};
HookSlot g_slot;

// 0: no hook thread. kStarting: claimed by a start_hooks whose thread has not said who it is
// yet (thread ids are multiples of four, so never this value). Otherwise the hook thread's id.
constexpr DWORD kStarting = 0xFFFFFFFF;
std::atomic<DWORD> g_thread_id{0};

// Where the pointer was last seen or put; motion is measured from it while not forwarding.
platform::LastPointer g_last_pointer;

// The keys down now, to tell auto-repeat from a new press.
platform::DownKeys g_down_keys;

// Scan code of the left Control that the system sends in front of AltGr.
constexpr DWORD kAltGrControlScan = 0x21D;

std::shared_ptr<HookShared> current_shared() {
  std::shared_lock guard(g_slot.lock);
  return g_slot.shared;
}

void report(platform::HookEvent event) {
  if (auto shared = current_shared()) platform::push_hook_event(*shared, std::move(event));
}

LRESULT pass_on(int code, WPARAM wparam, LPARAM lparam) { return CallNextHookEx(nullptr, code, wparam, lparam); }

// Whether the keyboard hook swallows the event; reports it as the decision says.
bool keyboard_event(HookShared& shared, WPARAM message, const KBDLLHOOKSTRUCT& k) {
  const bool extended = (k.flags & LLKHF_EXTENDED) != 0;
  // Keys the system makes up itself (the Control before AltGr, the Shift it wraps around some
  // extended keys) belong to no key the user pressed: kept away from the local system only
  // while forwarding, never reported.
  const bool synthesised = k.scanCode == kAltGrControlScan ||
                           ((k.vkCode == VK_SHIFT || k.vkCode == VK_LSHIFT || k.vkCode == VK_RSHIFT) && extended);
  if (synthesised) return platform::hook_forwarding(shared);
  const auto usage = keymap::vk_to_usage(k.vkCode, k.scanCode, extended);
  if (!usage) return false;
  const bool pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const bool repeat = g_down_keys.track(*usage, pressed);
  return platform::hook_key_event(shared, *usage, pressed, repeat);
}

bool mouse_event(HookShared& shared, WPARAM message, const MSLLHOOKSTRUCT& m) {
  const auto button = [&](MouseButton b, bool pressed) { return platform::hook_button_event(shared, b, pressed); };
  const auto wheel = [&](bool horizontal) {
    return platform::hook_wheel(shared, static_cast<std::int16_t>(HIWORD(m.mouseData)), horizontal);
  };
  switch (message) {
    case WM_MOUSEMOVE: {
      // While forwarding, motion is measured from the parked cursor.
      POINT cursor{};
      GetCursorPos(&cursor);
      return platform::hook_motion_event(shared, g_last_pointer, {double(m.pt.x), double(m.pt.y)},
                                         {double(cursor.x), double(cursor.y)});
    }
    case WM_LBUTTONDOWN: return button(MouseButton::left, true);
    case WM_LBUTTONUP: return button(MouseButton::left, false);
    case WM_RBUTTONDOWN: return button(MouseButton::right, true);
    case WM_RBUTTONUP: return button(MouseButton::right, false);
    case WM_MBUTTONDOWN: return button(MouseButton::middle, true);
    case WM_MBUTTONUP: return button(MouseButton::middle, false);
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
      return button(HIWORD(m.mouseData) == XBUTTON1 ? MouseButton::x1 : MouseButton::x2, message == WM_XBUTTONDOWN);
    case WM_MOUSEWHEEL: return wheel(false);
    case WM_MOUSEHWHEEL: return wheel(true);
    default: return false;
  }
}

// Both procedures hold the slot's read lock for the whole event, so the state they decide with
// cannot go away under them; they pass on what the program injected itself.
LRESULT CALLBACK keyboard_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
  const auto& k = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
  if (code != HC_ACTION || k.dwExtraInfo == kInjectionMarker) return pass_on(code, wparam, lparam);
  std::shared_lock guard(g_slot.lock);
  if (!g_slot.shared || !keyboard_event(*g_slot.shared, wparam, k)) return pass_on(code, wparam, lparam);
  return 1;
}

LRESULT CALLBACK mouse_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
  const auto& m = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
  // Where our own injected moves leave the pointer is where the user's next motion starts from.
  if (code == HC_ACTION && m.dwExtraInfo == kInjectionMarker && wparam == WM_MOUSEMOVE)
    g_last_pointer.set({double(m.pt.x), double(m.pt.y)});
  if (code != HC_ACTION || m.dwExtraInfo == kInjectionMarker) return pass_on(code, wparam, lparam);
  std::shared_lock guard(g_slot.lock);
  if (!g_slot.shared || !mouse_event(*g_slot.shared, wparam, m)) return pass_on(code, wparam, lparam);
  return 1;
}

DWORD WINAPI hook_thread_main(void*) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  name_this_thread(L"quolla-input-hooks");
  // The message queue must exist before anyone can post WM_QUIT to it.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  g_thread_id.store(GetCurrentThreadId());

  HINSTANCE module = GetModuleHandleW(nullptr);
  HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook_proc, module, 0);
  HHOOK mouse = keyboard ? SetWindowsHookExW(WH_MOUSE_LL, mouse_hook_proc, module, 0) : nullptr;
  if (keyboard && mouse) {
    report(platform::hook::Running{});
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  } else {
    report(platform::hook::Failed{"Windows refused to install the input hooks"});
  }
  if (mouse) UnhookWindowsHookEx(mouse);
  if (keyboard) UnhookWindowsHookEx(keyboard);
  g_thread_id.store(0);
  return 0;
}

}  // namespace

Result<> start_hooks(std::shared_ptr<HookShared> shared) {
  std::shared_ptr<HookShared> previous;  // dropped outside the lock
  {
    std::unique_lock guard(g_slot.lock);
    previous = std::exchange(g_slot.shared, shared);
  }
  // Claim the thread before creating it, so that two engines starting at once make one thread.
  DWORD expected = 0;
  if (!g_thread_id.compare_exchange_strong(expected, kStarting)) {
    // A thread still starting reports to the slot, which now holds `shared`.
    if (expected != kStarting) platform::push_hook_event(*shared, platform::hook::Running{});
    return {};
  }
  HANDLE thread = CreateThread(nullptr, 0, hook_thread_main, nullptr, 0, nullptr);
  if (!thread) {
    auto error = last_os_error();
    g_thread_id.store(0);
    return tl::unexpected(std::move(error));
  }
  CloseHandle(thread);
  return {};
}

void stop_hooks() {
  // A thread that is starting says who it is within moments.
  DWORD id;
  while ((id = g_thread_id.load()) == kStarting) Sleep(1);
  if (id == 0 || !PostThreadMessageW(id, WM_QUIT, 0, 0)) return;
  for (int i = 0; i < 2000 && g_thread_id.load() == id; ++i) Sleep(1);
}

bool hook_thread_running() {
  const DWORD id = g_thread_id.load();
  return id != 0 && id != kStarting;
}

void set_last_pointer(std::int32_t x, std::int32_t y) { g_last_pointer.set({double(x), double(y)}); }

}  // namespace quolla::windows
