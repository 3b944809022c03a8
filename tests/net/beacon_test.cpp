/*
 * Checks the beacon text format from both ends: write_beacon must emit the eight members in a
 * fixed order with no blanks and with JSON escapes, and read_beacon must give back exactly what
 * the writer wrote. A table of datagrams then pins down which inputs the reader accepts and which
 * it refuses. The table starts from members(), the text of a valid beacon, and reshapes it with
 * replace(), nested(), array_form() and padded(). The parameterized test feeds each entry to
 * read_beacon and compares only whether it was accepted, not the error it gave.
 */
#include <string>

#include <gtest/gtest.h>

#include "quolla-core/net/beacon.hpp"

namespace quolla::net {
namespace {

const std::string kKey = "3q2+7wABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGho=";

// Its fields match the text that members() spells out, so the writer's output and the table's
// datagrams describe the same beacon.
Beacon sample() {
  Beacon b;
  b.id = "0123456789abcdef";
  b.name = "Desk";
  b.os = Os::linux;
  b.port = 24727;
  b.key = kKey;
  return b;
}

// The members of a valid beacon, to be assembled with changes.
std::string members(const std::string& extra_before = "", const std::string& extra_after = "") {
  // extra_before goes right after the opening brace and must end in a comma, and extra_after goes
  // before the closing brace and must start with one, so either argument adds a member without
  // breaking the object.
  return "{" + extra_before + R"("magic":"quolla","v":1,"id":"0123456789abcdef","name":"Desk",)" +
         R"("os":"linux","port":24727,"key":")" + kKey + R"(","reply":false)" + extra_after + "}";
}

TEST(BeaconWriter, WritesTheEightMembersInOrderWithoutBlanks) {
  auto b = sample();
  b.name = "Desk \"A\"\nB\\/\t\x01\x1f é";
  b.os = Os::windows;
  // Port 0 must still be written as the number 0, and reply true as the literal true in the last
  // member.
  b.port = 0;
  b.reply = true;
  EXPECT_EQ(write_beacon(b),
            R"({"magic":"quolla","v":1,"id":"0123456789abcdef","name":"Desk \"A\"\nB\\/\t\u0001\u001f é",)"
            R"("os":"windows","port":0,"key":")" +
                kKey + R"(","reply":true})");
}

TEST(BeaconReader, ReadsWhatTheWriterWrites) {
  auto b = sample();
  // The quote, newline and non-ASCII letters make the reader undo every escape the writer added;
  // the equality check covers every field, reply included.
  b.name = "Büro \"2\"\n";
  b.reply = true;
  auto read = read_beacon(write_beacon(b));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, b);
}

struct ReaderCase {
  const char* what;
  std::string datagram;
  bool accepted;
};

class BeaconReaderCases : public testing::TestWithParam<ReaderCase> {};

// Only acceptance is compared; what names the case in a failure, with the datagram printed beside
// it.
TEST_P(BeaconReaderCases, AcceptsExactlyTheBeaconForm) {
  const auto& c = GetParam();
  auto read = read_beacon(c.datagram);
  EXPECT_EQ(read.has_value(), c.accepted) << c.what << ": " << c.datagram;
}

// Only the first occurrence is replaced: "false" hits reply and "quolla" hits magic. An absent
// pattern throws while the suite is built, so an entry cannot quietly test the unchanged beacon.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  auto at = s.find(from);
  if (at == std::string::npos) throw std::logic_error("no " + from);
  return s.replace(at, from.size(), to);
}

// Gives depth opening brackets and then as many closing ones, so nested(3) is [[[]]]. Inside the
// beacon object this makes depth + 1 levels, and nested(127) reaches 128.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Builds the first count member values in the writer's order as a positional JSON array; the
// reader takes this form only when all eight are present.
std::string array_form(int count) {
  std::string values[] = {R"("quolla")", "1",     R"("0123456789abcdef")", R"("Desk")",
                          R"("linux")",  "24727", "\"" + kKey + "\"",      "false"};
  std::string out = "[";
  // The comma goes before every value except the first, so array_form(2) has two values and one
  // comma.
  for (int k = 0; k < count; ++k) out += (k ? "," : "") + values[k];
  return out + "]";
}

// A valid beacon padded with blanks after the object to the given size.
std::string padded(std::size_t size) {
  auto s = members();
  // resize fills with spaces up to size, so padded(2049) is the object followed by blanks to
  // exactly 2049 bytes; a size below the object's length would cut the object instead.
  s.resize(size, ' ');
  return s;
}

// The version must be a plain integer from 0 to 4294967295, and the port one from 0 to 65535;
// fractions, exponents, quoted numbers and values past either bound are refused. Unknown members
// are skipped but must still be valid JSON. A repeated name is refused even when its value is
// equal. Nesting stops at 128 levels and size at 2048 bytes, trailing blanks included.
INSTANTIATE_TEST_SUITE_P(
    Table, BeaconReaderCases,
    testing::Values(ReaderCase{"plain", members(), true},
                    ReaderCase{"blanks around", " \t\r\n" + members() + "\n", true},
                    ReaderCase{"trailing x", members() + "x", false}, ReaderCase{"empty", "", false},
                    ReaderCase{"blank", " \n", false},
                    ReaderCase{"future version", replace(members(), R"("v":1)", R"("v":7)"), true},
                    ReaderCase{"largest version", replace(members(), R"("v":1)", R"("v":4294967295)"), true},
                    ReaderCase{"negative version", replace(members(), R"("v":1)", R"("v":-1)"), false},
                    ReaderCase{"fractional version", replace(members(), R"("v":1)", R"("v":1.5)"), false},
                    ReaderCase{"exponent version", replace(members(), R"("v":1)", R"("v":1e0)"), false},
                    ReaderCase{"version too large", replace(members(), R"("v":1)", R"("v":4294967296)"), false},
                    ReaderCase{"port 0", replace(members(), "24727", "0"), true},
                    ReaderCase{"port 65535", replace(members(), "24727", "65535"), true},
                    ReaderCase{"port 65536", replace(members(), "24727", "65536"), false},
                    ReaderCase{"port as text", replace(members(), "24727", R"("24727")"), false},
                    ReaderCase{"foreign magic is the engine's concern", replace(members(), "quolla", "Quolla"), true},
                    ReaderCase{"null name", replace(members(), R"("Desk")", "null"), false},
                    ReaderCase{"escaped name", replace(members(), R"("Desk")", R"("D\u00e9sk\n")"), true},
                    ReaderCase{"raw control character in name", replace(members(), R"("Desk")", "\"De\x01sk\""), false},
                    ReaderCase{"invalid UTF-8 in name", replace(members(), R"("Desk")", "\"De\xffsk\""), false},
                    ReaderCase{"reply as number", replace(members(), "false", "0"), false},
                    ReaderCase{"os Windows", replace(members(), R"("linux")", R"("Windows")"), false},
                    ReaderCase{"os as unit variant", replace(members(), R"("linux")", R"({"linux":null})"), true},
                    ReaderCase{"os variant with value", replace(members(), R"("linux")", R"({"linux":1})"), false},
                    ReaderCase{"os null", replace(members(), R"("linux")", "null"), false},
                    ReaderCase{"extra member with an array of objects", members(R"("extra":[{"a":1},{}],)"), true},
                    ReaderCase{"extra member after", members("", R"(,"zzz":null)"), true},
                    ReaderCase{"extra member with invalid JSON", members(R"("extra":[1,],)"), false},
                    ReaderCase{"repeated name", members("", R"(,"name":"Other")"), false},
                    ReaderCase{"repeated name with the same value", members(R"("name":"Desk",)"), false},
                    ReaderCase{"no reply", replace(members(), R"(,"reply":false)", ""), false},
                    ReaderCase{"no key", replace(members(), R"("key":")" + kKey + R"(",)", ""), false},
                    ReaderCase{"key in other case", replace(members(), R"("key")", R"("Key")"), false},
                    ReaderCase{"array of eight", array_form(8), true},
                    ReaderCase{"array of seven", array_form(7), false},
                    ReaderCase{"array of nine", replace(array_form(8), "false]", "false,1]"), false},
                    ReaderCase{"nested 128 deep in an extra member", members(R"("x":)" + nested(127) + ","), true},
                    ReaderCase{"nested 129 deep in an extra member", members(R"("x":)" + nested(128) + ","), false},
                    ReaderCase{"2048 bytes", padded(2048), true}, ReaderCase{"2049 bytes", padded(2049), false}));

}  // namespace
}  // namespace quolla::net
