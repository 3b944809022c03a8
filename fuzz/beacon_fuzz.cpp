// Reads an arbitrary datagram as a beacon. Whatever reads must be written again and read back
// equal, when the written form fits a datagram: one read from the shorter array form can be
// longer once written with its keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quolla-core/net/beacon.hpp"

using namespace quolla::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxBeaconBytes) return 0;  // never read: the socket refuses longer datagrams
  auto beacon = read_beacon(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!beacon) return 0;
  auto text = write_beacon(*beacon);
  if (text.size() > kMaxBeaconBytes) return 0;
  auto again = read_beacon(text);
  if (!again || !(*again == *beacon)) std::abort();
  return 0;
}
