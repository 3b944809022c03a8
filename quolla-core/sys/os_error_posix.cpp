// POSIX errors as the user sees them: errno codes and the C library's message for them.
#include "quolla-core/result.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace quolla {

Error os_error(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may not live in buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return Error{fmt::format("{} (os error {})", text, code)};
}

Error last_os_error() { return os_error(errno); }

}  // namespace quolla
