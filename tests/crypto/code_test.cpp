/*
 * Tests the six-digit pairing code. This covers the mapping from a 32-bit random draw to a code or
 * to no code, the random generator built on it and the report it gives when the random source
 * fails, and the normalisation of typed input to exactly six ASCII digits.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "quolla-core/crypto/pake.hpp"
#include "support/random_failure.hpp"

namespace quolla::pairing {
namespace {

// nullopt marks a draw that yields no code. Refused draws occur just above the kept part of the
// first code's range and again at the very top of the 32-bit range.
TEST(CodeFromDraw, MapsDrawsToSixDigitsAndDiscardsTheSurplus) {
  struct Case {
    std::uint32_t draw;
    std::optional<std::string> code;
  } cases[] = {
      {0, "000000"},        {4095, "000000"},  // last draw of code 0 that is kept
      {4096, std::nullopt},                    // low half just above the bound
      {4294, std::nullopt}, {4295, "000001"}, {0xFFFFFF00, "999999"}, {0xFFFFFFFF, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(code_from_draw(c.draw), c.code) << c.draw;
}

TEST(RandomCode, IsAlwaysSixAsciiDigits) {
  for (int i = 0; i < 1000; ++i) {
    auto code = random_code();
    ASSERT_TRUE(code) << code.error().message;
    ASSERT_EQ(code->size(), 6u);
    for (char c : *code) ASSERT_TRUE(c >= '0' && c <= '9') << *code;
  }
}

// This runs in a child process because make_random_source_fail changes state for the whole
// process. The child exits 0 only if random_code reports the system error instead of producing a
// code.
TEST(RandomCodeDeathTest, FailingRandomSourceGivesTheSystemError) {
  EXPECT_EXIT(
      {
        test::make_random_source_fail();
        auto code = random_code();
        bool ok = !code && code.error().message.find("(os error 38)") != std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(NormalizeCode, KeepsExactlySixAsciiDigits) {
  struct Case {
    const char* typed;
    std::optional<std::string> code;
  } cases[] = {
      {"123456", "123456"},
      {"123 456", "123456"},
      {"12-34-56", "123456"},
      {" 12a3B4c56\n", "123456"},
      {"12345", std::nullopt},
      {"1234567", std::nullopt},
      {"", std::nullopt},
      {"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", std::nullopt},  // full-width digits
      {"\u0661\u0662\u0663\u0664\u0665\u0666", std::nullopt},  // Arabic-Indic digits
      {"\uFF11\uFF12\uFF13456", std::nullopt},                 // only three count
  };
  // Separators, letters and whitespace are all discarded. Non-ASCII digits are discarded as well,
  // so full-width or Arabic-Indic digits leave fewer than six.
  for (const auto& c : cases) EXPECT_EQ(normalize_code(c.typed), c.code) << c.typed;
}

}  // namespace
}  // namespace quolla::pairing
