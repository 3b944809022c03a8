// The IPv4 addresses of the network interfaces on Windows (system.hpp), from the IP helper's
// adapter list. Windows has no broadcast flag: every interface but the loopback and the
// point-to-point kinds (tunnels, dial-up links) broadcasts to its subnet.
// winsock2.h before windows.h, which would otherwise bring the older winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <memory>

#include "quolla-core/sys/system.hpp"

namespace quolla::sys {

namespace {

bool broadcasts(IFTYPE type) {
  return type != IF_TYPE_SOFTWARE_LOOPBACK && type != IF_TYPE_TUNNEL && type != IF_TYPE_PPP;
}

// The adapter list, asked for again while it grows between the size question and the answer.
Result<std::unique_ptr<std::uint8_t[]>> adapters() {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16 * 1024;
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto buffer = std::make_unique<std::uint8_t[]>(size);
    const ULONG rc = GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                          reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
    if (rc == ERROR_SUCCESS) return buffer;
    // No adapter with an IPv4 address: an empty list.
    if (rc == ERROR_NO_DATA) return std::unique_ptr<std::uint8_t[]>();
    if (rc != ERROR_BUFFER_OVERFLOW) return tl::unexpected(os_error(static_cast<int>(rc)));
  }
  return tl::unexpected(os_error(ERROR_BUFFER_OVERFLOW));
}

}  // namespace

Result<std::vector<Ipv4Interface>> ipv4_interfaces() {
  auto list = adapters();
  if (!list) return tl::unexpected(list.error());
  std::vector<Ipv4Interface> out;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(list->get()); a; a = a->Next) {
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa || sa->sa_family != AF_INET) continue;
      Ipv4Interface entry;
      entry.address = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
      const unsigned prefix = u->OnLinkPrefixLength;
      entry.netmask = prefix == 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
      if (broadcasts(a->IfType)) entry.broadcast = entry.address | ~entry.netmask;
      out.push_back(entry);
    }
  }
  return out;
}

}  // namespace quolla::sys
