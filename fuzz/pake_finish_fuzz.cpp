// Finishes the pairing exchange with an arbitrary message from the other computer: it must be
// refused or give a key, never crash or read outside it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "quolla-core/crypto/pake.hpp"

using namespace quolla;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 32> hash;
  hash.fill(7);
  auto started = pairing::pake_start(crypto::as_bytes("123456"), pairing::HandshakeHash(hash));
  if (!started) return 0;
  (void)pairing::pake_finish(std::move(started->state), std::span<const std::uint8_t>(data, size));
  return 0;
}
