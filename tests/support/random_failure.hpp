#pragma once
// Makes the operating system's random source fail for the rest of the calling process.

namespace quolla::test {

// From now on every getrandom call of this process fails with ENOSYS. Irreversible: call it only
// in a child process, such as the body of a death test.
void make_random_source_fail();

}  // namespace quolla::test
