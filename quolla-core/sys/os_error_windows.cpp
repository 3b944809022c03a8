// Windows errors as the user sees them. Windows reports its own errors through GetLastError, not
// errno, so codes here are system error codes.
#include <windows.h>

#include <fmt/format.h>

#include "quolla-core/result.hpp"
#include "quolla-core/sys/wide_windows.hpp"

namespace quolla {

Error os_error(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                      nullptr);
  std::string message = length ? sys::to_utf8({buffer, length}) : "unknown error";
  LocalFree(buffer);
  // System messages end with a full stop and a line break.
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return Error{fmt::format("{} (os error {})", message, code)};
}

Error last_os_error() { return os_error(static_cast<int>(GetLastError())); }

}  // namespace quolla
