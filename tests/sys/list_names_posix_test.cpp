// Listing a folder on POSIX systems: readdir tells the end of a listing from a failure only by
// errno, so a value that the work between its calls leaves there must not read as a failure. The
// global allocation functions of this test binary set errno while a listing runs, as an
// allocation may.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "quolla-core/sys/dir_fd.hpp"
#include "support/temp_dir.hpp"

namespace {
thread_local bool g_allocations_set_errno = false;
}  // namespace

void* operator new(std::size_t n) {
  if (g_allocations_set_errno) errno = EIO;
  if (void* p = std::malloc(std::max<std::size_t>(n, 1))) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quolla::sys {
namespace {

TEST(ListNames, ErrnoLeftBetweenReadsIsNoFailure) {
  test::TempDir tmp;
  // Names longer than a string keeps in place: each one listed allocates.
  for (int i = 0; i < 20; ++i) test::write_text(tmp / ("a file with a long name " + std::to_string(i)), "x");
  auto dir = open_folder(tmp.path()).value();
  g_allocations_set_errno = true;
  auto names = list_names(dir);
  g_allocations_set_errno = false;
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(names->size(), 20u);
}

}  // namespace
}  // namespace quolla::sys
