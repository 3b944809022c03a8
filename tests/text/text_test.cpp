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

// What another computer names itself, or why it gave up, is shown on a page and a console, in a
// notification, a stored document and the log: it stays one line there, and drives no terminal.
TEST(OneLine, LineBreaksBecomeSpacesAndOtherControlsGo) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"Evil\n<a fake log line>\x1b[31mRED\x1b[0m\x07\rEnd", 100, "Evil <a fake log line>[31mRED[0m End"},
      {"tab\there\vand\fthere", 100, "tab here and there"},
      {"r\xC3\xA9sum\xC3\xA9 \xE2\x98\x83", 100, "r\xC3\xA9sum\xC3\xA9 \xE2\x98\x83"},  // kept as it is
      {std::string("nul\0del\x7f", 8), 100, "nuldel"},
      {"c1\xC2\x9B"
       "31m\xC2\x85next",
       100, "c131m next"},  // CSI and NEL, the C1 controls
      {"para\xE2\x80\xA8line\xE2\x80\xA9", 100, "para line "},
      {"stray\x9B"
       "31m",
       100, "stray" + r + "31m"},  // a bare C1 byte is not UTF-8
      {"\x1b\x1b"
       "abc\x07",
       2, "ab"},  // only what is kept counts
      {"\r\n", 100, "  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(one_line(c.in, c.max), c.out);
  }
  EXPECT_EQ(one_line("a\nb"), "a b");
}

}  // namespace
}  // namespace quolla::text
