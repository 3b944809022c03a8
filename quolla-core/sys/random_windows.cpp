#include "quolla-core/sys/random.hpp"

// windows.h first: the other system headers build on it.
#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>

namespace quolla::sys {

Result<void> random_bytes(std::span<std::uint8_t> out) {
  // The system's preferred generator takes at most a ULONG of bytes a call.
  for (std::size_t done = 0; done < out.size();) {
    const auto n = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) return tl::unexpected(os_error(static_cast<int>(RtlNtStatusToDosError(status))));
    done += n;
  }
  return {};
}

}  // namespace quolla::sys
