#pragma once
// Whether the test runs under wine, for the few places where wine's behaviour differs from the
// system it stands in for.

namespace quolla::test {

bool under_wine();

}  // namespace quolla::test
