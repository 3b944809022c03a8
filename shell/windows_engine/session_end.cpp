#include "shell/windows_engine/session_end.hpp"

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <thread>

#include "quolla-core/log.hpp"
#include "quolla-core/result.hpp"
#include "shell/app/logging.hpp"

namespace quolla::app {
namespace {

std::function<void()> quit_program;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: quit_program(); return TRUE;
    default: return FALSE;
  }
}

LRESULT CALLBACK on_session_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_QUERYENDSESSION) return TRUE;
  if (message == WM_ENDSESSION) {
    // The session ends once this returns.
    if (wparam) quit_program();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A hidden top-level window: message-only windows get no broadcasts, the session's end among them.
void listen_for_session_end() {
  WNDCLASSW cls{};
  cls.lpfnWndProc = on_session_message;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"QuollaSessionEnd";
  if (!RegisterClassW(&cls) || !CreateWindowExW(0, cls.lpszClassName, L"Quolla", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                                nullptr, cls.hInstance, nullptr)) {
    // Wine without a display fails with no error code.
    const auto error = static_cast<int>(GetLastError());
    log::warn(kAppTarget, "no window to hear the session end: log-off and shut-down won't stop the engine cleanly{}{}",
              error ? ": " : "", error ? os_error(error).message : "");
    return;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

}  // namespace

void quit_on_console_close_or_session_end(std::function<void()> quit) {
  quit_program = std::move(quit);
  SetConsoleCtrlHandler(on_console_event, TRUE);
  // It lives as long as the process.
  std::thread(listen_for_session_end).detach();
}

}  // namespace quolla::app
