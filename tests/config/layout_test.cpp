/*
 * Tests the layout document: its exact written form, its reading rules, which of two layouts
 * counts as newer, and the revision bump. A layout holds a revision, an author string and
 * positions by id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quolla-core/config/layout.hpp"
#include "support/temp_dir.hpp"

namespace quolla {
namespace {

TEST(LayoutDocument, WrittenFormAndReadBack) {
  test::TempDir dir;
  Layout l;
  l.rev = 4;
  l.author = "5d41a0c3e9b27f18";
  l.positions["a7e0c2f9b1d44e60"] = Pos{1920, -180};
  l.positions["5d41a0c3e9b27f18"] = Pos{0, 0};
  ASSERT_TRUE(save_layout_file(dir / "layout.json", l));
  // The file uses a two-space indent, sorts positions by key rather than insertion order, and
  // writes each coordinate with a decimal point.
  EXPECT_EQ(test::read_text(dir / "layout.json"), R"({
  "rev": 4,
  "author": "5d41a0c3e9b27f18",
  "positions": {
    "5d41a0c3e9b27f18": {
      "x": 0.0,
      "y": 0.0
    },
    "a7e0c2f9b1d44e60": {
      "x": 1920.0,
      "y": -180.0
    }
  }
})");
  EXPECT_EQ(load_layout(dir / "layout.json"), l);
}

TEST(LayoutDocument, ReadingRules) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Missing fields default and unknown ones are skipped. A position may be an object or an [x, y]
  // pair, and the whole layout may be an array. The revision must be a non-negative integer.
  // Repeated keys fail at the top level or inside a position, but not among position ids.
  const Case cases[] = {
      {"{}", true},
      {R"({"rev":1,"extra":[{}],"positions":{"a":[10,20],"b":{"y":2,"x":1.5,"z":0}}})", true},
      {R"([3,"me"])", true},
      {R"({"positions":{"a":{"x":1,"y":1},"a":{"x":2,"y":2}}})", true},
      {"", false},
      {R"({"rev":-1})", false},
      {R"({"rev":1.5})", false},
      {R"({"rev":1,"rev":2})", false},
      {R"({"positions":{"a":{"x":1}}})", false},
      {R"({"positions":{"a":[1]}})", false},
      {R"({"positions":{"a":[1,2,3]}})", false},
      {R"({"positions":{"a":{"x":1,"x":2,"y":0}}})", false},
      {R"({"author":5})", false},
      {R"({"positions":[]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bool(read_layout_json(c.text)), c.ok);
  }
  // A repeated position id keeps its last value.
  auto l = read_layout_json(R"({"positions":{"a":{"x":1,"y":1},"a":{"x":2,"y":2}}})");
  EXPECT_EQ(l->positions.at("a"), (Pos{2, 2}));
  EXPECT_NE(read_layout_json(R"({"positions":{"a":[1]}})").error().message.find("struct Pos with 2 elements"),
            std::string::npos);
}

TEST(LayoutDocument, NewerRuleAndRevision) {
  // Layouts order by revision, then by author compared as strings: b comes after ab, and a prefix
  // such as a comes before ab.
  Layout a{3, "b", {}}, b{3, "ab", {}}, c{4, "", {}};
  EXPECT_TRUE(is_newer_layout(a, b));  // equal rev: later author
  EXPECT_FALSE(is_newer_layout(b, a));
  EXPECT_TRUE(is_newer_layout(c, a));   // larger rev wins whatever the author
  EXPECT_FALSE(is_newer_layout(a, a));  // equal is not newer
  Layout prefix{3, "a", {}};
  EXPECT_TRUE(is_newer_layout(b, prefix));  // a prefix sorts first

  // At the largest revision raise_rev keeps the number but still takes the new author; otherwise
  // it adds one, so 4 becomes 5.
  Layout top{std::numeric_limits<std::uint64_t>::max(), "x", {}};
  raise_rev(top, "me");
  EXPECT_EQ(top.rev, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(top.author, "me");
  raise_rev(c, "me");
  EXPECT_EQ(c.rev, 5u);
}

TEST(LayoutDocument, NonFinitePositionsNeverReachTheFile) {
  test::TempDir dir;
  Layout l;
  l.positions["good"] = Pos{1, 2};
  l.positions["bad"] = Pos{std::numeric_limits<double>::infinity(), 0};
  // Saving succeeds despite an infinite coordinate, and reading back yields only the finite entry.
  ASSERT_TRUE(save_layout_file(dir / "layout.json", l));
  Layout back = load_layout(dir / "layout.json");
  EXPECT_EQ(back.positions.size(), 1u);
  EXPECT_TRUE(back.positions.contains("good"));
}

}  // namespace
}  // namespace quolla
