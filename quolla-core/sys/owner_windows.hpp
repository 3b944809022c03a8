#pragma once
// Who owns a file or folder on Windows.
#include "quolla-core/result.hpp"

namespace quolla::sys {

// Whether the object behind the handle (opened with READ_CONTROL) belongs to the current user or
// to the process's default owner.
Result<bool> owned_by_this_user(void* handle);

}  // namespace quolla::sys
