/*
 * Answers the core's system queries from environment variables under the XDG rules, the password
 * database, the user-dirs file, getifaddrs and libc calls. downloads_dir builds on
 * roaming_app_data_dir for the file and on profile_dir to expand $HOME, so an unset HOME falls
 * back to the password entry there too.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "quolla-core/sys/file.hpp"
#include "quolla-core/sys/system.hpp"

namespace quolla::sys {

namespace fs = std::filesystem;

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<fs::path> profile_dir() {
  // An empty HOME counts as unset, so the password entry of the real user id is asked next.
  if (auto home = env("HOME"); home && !home->empty()) return fs::path(*home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> roaming_app_data_dir() {
  // The XDG rule: a relative value is invalid and ignored.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
  if (auto home = profile_dir()) return *home / ".config";
  return std::nullopt;
}

std::optional<fs::path> downloads_dir() {
  auto config = roaming_app_data_dir();
  auto home = profile_dir();
  if (!config) return std::nullopt;
  // Read through the file seam, whose descriptors no program started meanwhile inherits.
  auto text = read_file(*config / "user-dirs.dirs");
  // Both a failed read and an absent result mean no folder is configured.
  if (!text || !*text) return std::nullopt;
  std::istringstream in(**text);
  std::string line;
  const std::string key = "XDG_DOWNLOAD_DIR=";
  while (std::getline(in, line)) {
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    // Only the quoted form is accepted, such as "$HOME/Downloads" with its quotes; a malformed
    // value ends the search rather than trying a later line.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) {
      if (!home) return std::nullopt;
      // Only a leading $HOME is expanded: "$HOME/Downloads" with home /home/u becomes
      // /home/u/Downloads; any other variable stays as text and then fails the absolute check.
      value = home->string() + value.substr(5);
    }
    fs::path p(value);
    // A downloads folder set to the home folder itself means "none" in user-dirs.
    if (!p.is_absolute() || (home && p == *home)) return std::nullopt;
    return p;
  }
  return std::nullopt;
}

fs::path temp_dir() {
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
  // A failed lookup falls back to /tmp, so the result is never empty.
  return ec ? fs::path("/tmp") : p;
}

std::optional<fs::path> private_runtime_dir() {
  if (auto xdg = env("XDG_RUNTIME_DIR"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
  return std::nullopt;
}

std::optional<fs::path> program_cache_dir() {
  // The XDG rule: a relative value is invalid and ignored.
  if (auto xdg = env("XDG_CACHE_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg) / "quolla";
  if (auto home = profile_dir()) return *home / ".cache" / "quolla";
  return std::nullopt;
}

std::string user_tag() { return std::to_string(getuid()); }

std::optional<std::string> host_name() {
  char buf[256] = {};
  // One byte is held back and the buffer starts zeroed, so a name cut at the limit still ends in a
  // terminator.
  if (gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> physical_host_name() { return host_name(); }

// Terminals here show them; what goes elsewhere carries them as NO_COLOR decides.
bool stderr_shows_colour() { return true; }

void release_free_memory() { ::malloc_trim(0); }

void mark_thread_as_batch_work() {
  // SCHED_BATCH accepts only priority 0, which the zero-initialised parameter provides.
  const sched_param normal{};
  (void)::sched_setscheduler(0, SCHED_BATCH, &normal);  // the calling thread; a refusal leaves it as it was
}

namespace {

std::uint32_t host_order(const sockaddr* sa) {
  return ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
}

}  // namespace

Result<std::vector<Ipv4Interface>> ipv4_interfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return tl::unexpected(last_os_error());
  std::vector<Ipv4Interface> out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // Entries without an address, and IPv6 or link-layer ones, are skipped; an interface with
    // several IPv4 addresses yields one entry for each.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    Ipv4Interface entry;
    entry.address = host_order(i->ifa_addr);
    if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET) entry.netmask = host_order(i->ifa_netmask);
    if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET)
      entry.broadcast = host_order(i->ifa_broadaddr);
    out.push_back(entry);
  }
  freeifaddrs(list);
  return out;
}

}  // namespace quolla::sys
