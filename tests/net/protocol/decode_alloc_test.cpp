// A count or length read from the wire must not decide how much the decoder allocates: a short
// hostile input fails at its end without a large allocation. The global allocation functions of
// this test binary record the largest single request.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "net/protocol/hex.hpp"
#include "quolla-core/net/protocol.hpp"

namespace {
std::atomic<std::size_t> g_largest_allocation{0};
}  // namespace

void* operator new(std::size_t n) {
  std::size_t seen = g_largest_allocation.load(std::memory_order_relaxed);
  while (n > seen && !g_largest_allocation.compare_exchange_weak(seen, n)) {
  }
  if (void* p = std::malloc(std::max<std::size_t>(n, 1))) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quolla::protocol {
namespace {

TEST(DecodeAllocation, HostileCountsDoNotAllocate) {
  const std::string zeros16 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"Enter with 4e9 keys", "06 " + zeros16 + "FC 00 28 6B EE 01 02 03"},
      {"Rename of 50 MB", "03 FC 80 F0 FA 02 61 62 63"},
      {"Chunk of 2^63 bytes", "11 01 00 FD 00 00 00 00 00 00 00 80 AA"},
      {"ClipContent with 2^40 items", "0E FD 00 00 00 00 00 01 00 00 00 02 61"},
      {"Offer with 4e9 files", "0F 01 00 FC 00 28 6B EE 00"},
      {"Screens with 4e9 screens", "01 FC 00 28 6B EE 00"},
      {"Challenge with a 1 GB pake", "14 01 00 00 FC 00 00 00 40 01"},
      {"positions with 2^60 entries", "02 00 00 FD 00 00 00 00 00 00 00 10 01 61"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = test::hex(c.bytes);
    g_largest_allocation = 0;
    auto decoded = decode_msg(input);
    const std::size_t largest = g_largest_allocation;
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message, "unexpected end of input");
    EXPECT_LE(largest, std::size_t{1} << 20);
  }
}

}  // namespace
}  // namespace quolla::protocol
