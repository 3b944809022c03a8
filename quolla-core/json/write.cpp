#include <nlohmann/json.hpp>

#include "quolla-core/json/record.hpp"

namespace quolla::json {

// Text that is not valid UTF-8 (it can only come from the system, never from a parsed
// document) is written with replacement characters rather than failing the whole document.
std::string pretty(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quolla::json
