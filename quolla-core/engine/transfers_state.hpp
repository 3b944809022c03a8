#pragma once
// File transfers' part of the engine record.
#include <cstdint>

namespace quolla::engine {

struct Transfers {
  std::uint64_t next_id = 0;  // starts at a random point so that ids differ between runs
};

}  // namespace quolla::engine
