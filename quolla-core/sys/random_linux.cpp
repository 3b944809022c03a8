/*
 * Fills the span by repeated getrandom calls, since one call may return fewer bytes than asked.
 */
#include "quolla-core/sys/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace quolla::sys {

Result<void> random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      // A signal interrupted the wait: ask again.
      if (errno == EINTR) continue;
      return tl::unexpected(last_os_error());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace quolla::sys
