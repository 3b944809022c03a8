#include <gtest/gtest.h>

#include <numeric>

#include "quolla-core/clipboard/content_hash.hpp"
#include "quolla-core/clipboard/file_list.hpp"
#include "quolla-core/clipboard/siphash.hpp"

namespace quolla::clipboard {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{0});
  return v;
}

// Reference values from an independent SipHash-1-3 (zero keys) over the bytes 0, 1, ..., n-1.
TEST(SipHash13, MatchesReferenceInEverySplit) {
  const std::pair<std::size_t, std::uint64_t> cases[] = {
      {1, 0x68a914128e01e473},  {7, 0x2f098ab0c751325a},  {8, 0xead411e67ebe2eea},  {9, 0x75927f9d95124362},
      {15, 0xf30eb725bb91c9ea}, {16, 0x8972188433a5c5b7}, {17, 0x4883c49a2c009c1d}, {63, 0x385d3e39e5f37359},
  };
  for (auto [n, expected] : cases) {
    SCOPED_TRACE(n);
    const auto bytes = counting_bytes(n);
    for (std::size_t split = 0; split <= n; ++split) {
      SipHasher13 h;
      h.write(std::span(bytes).first(split));
      h.write(std::span(bytes).subspan(split));
      ASSERT_EQ(h.finish(), expected) << "split at " << split;
    }
  }
  SipHasher13 text;
  text.write(std::string_view("ab"));
  text.write_u8('c');
  EXPECT_EQ(text.finish(), 0xc03bc3a0042630f2u);
}

TEST(ContentHash, FeedsSizesLittleEndianBeforeThePixels) {
  const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 128};
  EXPECT_EQ(content_hash(2, 1, pixels), 0x228e3750f5268eddu);
  // Same pixel bytes, another shape: another hash.
  EXPECT_NE(content_hash(1, 2, pixels), content_hash(2, 1, pixels));
}

TEST(ClipboardFilePath, DecodesLocalUrisAndTakesPathsAsTheyStand) {
  const fs::path cwd = fs::current_path();
  struct Case {
    const char* entry;
    std::optional<fs::path> path;
  };
  const Case cases[] = {
      {"file:///tmp/a%20b", fs::path("/tmp/a b")},
      {"FILE://localhost/tmp/a%20b", fs::path("/tmp/a b")},
      {"file:///tmp/100%", fs::path("/tmp/100%")},
      {"file:///tmp/%2", fs::path("/tmp/%2")},
      {"file:///tmp/%zz%", fs::path("/tmp/%zz%")},
      {"file:///tmp/%\xC3\xA9", fs::path("/tmp/%\xC3\xA9")},
      {"file:///tmp/%C3%A9", fs::path("/tmp/\xC3\xA9")},
      {"file:///tmp/%FFx", fs::path("/tmp/\xEF\xBF\xBDx")},
      {"file:///tmp/x/../y/./z", fs::path("/tmp/y/z")},
      // A plain path is a name as it stands: a percent sign in it is part of the name.
      {"/tmp/a%20b", fs::path("/tmp/a%20b")},
      {"/tmp/\xFFx", fs::path("/tmp/\xEF\xBF\xBDx")},
      {"rel/a", cwd / "rel/a"},
      // Another computer's files, or no path at all.
      {"file://server/share/a", std::nullopt},
      {"file://localhostile/a", std::nullopt},
      {"file:relative", std::nullopt},
      {"file://", std::nullopt},
      {"", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(clipboard_file_path(c.entry), c.path);
  }
}

TEST(UriList, RoundTripsPathsWithAnyCharacter) {
  const std::vector<fs::path> paths = {"/tmp/plain", "/tmp/two words/%25 #?", "/tmp/\xC3\xA9t\xC3\xA9"};
  const std::string list = uri_list(paths);
  EXPECT_EQ(list.substr(0, 19), "file:///tmp/plain\r\n");
  std::vector<fs::path> back;
  for (const auto& entry : uri_list_entries("# a comment\r\n\r\n" + list)) back.push_back(*clipboard_file_path(entry));
  EXPECT_EQ(back, paths);
  EXPECT_EQ(uri_list_entries("file:///a\nfile:///b"), (std::vector<std::string>{"file:///a", "file:///b"}));
}

}  // namespace
}  // namespace quolla::clipboard
