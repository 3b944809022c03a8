#include <gtest/gtest.h>

#include "quolla-core/text.hpp"

namespace quolla::text {
namespace {

TEST(Utf8Lossy, ReplacesEachBrokenCharacterOnce) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82"
       "x",
       r + "x"},                    // truncated three-byte character
      {"\xF0\x9F\x98", r},          // truncated at the end
      {"\xC0\xAF", r + r},          // overlong: neither byte can start a character
      {"\xED\xA0\x80", r + r + r},  // a surrogate
      {"\xE0\x80\x80", r + r + r},  // overlong three-byte form
      {"\x80\x80", r + r},          // stray continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(utf8_lossy(in), out);
  }
}

}  // namespace
}  // namespace quolla::text
