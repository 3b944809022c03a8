#pragma once
// How many times slower than the others the build under test runs: the sanitizer build takes
// several times as long for the same work. A limit that checks that something is prompt is
// multiplied by this, so that it holds there and stays tight in every other build.
namespace quolla::test {

#ifdef QUOLLA_TEST_SANITIZED
inline constexpr int kSlowdown = 3;
#else
inline constexpr int kSlowdown = 1;
#endif

}  // namespace quolla::test
