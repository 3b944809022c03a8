#include "quolla-core/platform/windows/thread_name.hpp"

#include <windows.h>

namespace quolla::windows {

void name_this_thread(const wchar_t* name) {
  // Looked up at run time: the toolchain's headers do not declare it.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description) set_description(GetCurrentThread(), name);
}

}  // namespace quolla::windows
