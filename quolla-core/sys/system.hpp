#pragma once
// The few operating-system services the core needs. One implementation file per system; the
// Linux one stands in for the Windows known folders and computer name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quolla-core/result.hpp"

namespace quolla::sys {

// The per-user folder for roaming application data (Linux: $XDG_CONFIG_HOME, else ~/.config).
std::optional<std::filesystem::path> roaming_app_data_dir();
// The user's downloads folder (Linux: XDG_DOWNLOAD_DIR of user-dirs.dirs).
std::optional<std::filesystem::path> downloads_dir();
// The user's profile folder (Linux: $HOME, else the password database).
std::optional<std::filesystem::path> profile_dir();
// The current user's temporary folder.
std::filesystem::path temp_dir();
// A folder that only the current user can reach and that ends with the session
// (Linux: $XDG_RUNTIME_DIR); none where the system offers no such folder.
std::optional<std::filesystem::path> private_runtime_dir();
// A folder on disk for this program's files that may be removed at any time, in the user's own
// space (Linux: $XDG_CACHE_HOME, else ~/.cache, + "quolla"); none where no such folder is known.
std::optional<std::filesystem::path> program_cache_dir();
// A name that tells this user apart from others sharing the temporary folder.
std::string user_tag();
// The computer's host name as the system reports it, or none.
std::optional<std::string> host_name();
// The host name the hardware was given; on Linux the same as host_name.
std::optional<std::string> physical_host_name();
// An environment variable, raw.
std::optional<std::string> env(const char* name);
// Whether colour codes written to standard error show as colours. On Windows this turns on the
// console's handling of them, and says no where there is none to turn on (an old console, or
// standard error is a file or a pipe), so that no code is shown raw or stored; on Linux yes.
bool stderr_shows_colour();

// Gives memory the allocator holds free back to the system where it keeps it (Linux: glibc keeps
// freed small blocks for the process). Takes a while on a large heap: for a blocking thread.
void release_free_memory();

// Tells the scheduler that the calling thread does batch work: woken, it does not preempt the
// thread running on its core (Linux: SCHED_BATCH; Windows has no such class and is left as it is).
void mark_thread_as_batch_work();

// One IPv4 address of a network interface; numbers in host byte order (first octet highest).
struct Ipv4Interface {
  std::uint32_t address = 0;
  std::uint32_t netmask = 0;
  std::optional<std::uint32_t> broadcast;  // when the system reports one
  bool operator==(const Ipv4Interface&) const = default;
};

// The IPv4 addresses of the computer's interfaces, in the order the system reports them.
Result<std::vector<Ipv4Interface>> ipv4_interfaces();

}  // namespace quolla::sys
