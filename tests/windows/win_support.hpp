#pragma once
// Helpers for the Windows tests, which run under wine: hook events collected across threads, a
// second pair of low-level hooks that records every event the system delivers (the program's
// own injections included), and input sent the way another program would send it.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "quolla-core/platform/hook_state.hpp"

namespace quolla::test {

using namespace std::chrono_literals;

// Hook events as the engine's queue would receive them.
class HookEvents {
 public:
  platform::HookEventSink sink();
  // The next event, or none after the wait.
  std::optional<platform::HookEvent> next(std::chrono::milliseconds wait = 2s);
  // The events up to and including the first that equals `last`.
  std::vector<platform::HookEvent> until(const platform::HookEvent& last);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<platform::HookEvent> events_;
};

// One event as a low-level hook saw it.
struct SeenInput {
  bool keyboard = false;
  WPARAM message = 0;
  DWORD vk = 0;
  DWORD scan = 0;
  DWORD flags = 0;
  POINT point{};
  DWORD mouse_data = 0;
  ULONG_PTR extra = 0;
};

// Low-level hooks installed after the program's, so they see every event first, on a thread of
// their own for as long as the object lives.
class InputSpy {
 public:
  InputSpy();
  ~InputSpy();
  std::vector<SeenInput> take();

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

// Input from another program: SendInput without the program's marker.
void send_key(WORD scan, bool pressed, bool extended = false);
void send_mouse(DWORD flags, DWORD data = 0, LONG dx = 0, LONG dy = 0);
// A key no test uses otherwise, pressed and released: once its release is reported, every
// event sent before it has been handled.
void send_fence();
inline const platform::HookEvent kFenceRelease = platform::hook::Key{0x70073, false, false};

}  // namespace quolla::test
