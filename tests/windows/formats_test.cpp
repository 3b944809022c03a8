// The Windows data formats the program reads and writes, checked without the system.
#include <gtest/gtest.h>

#include "quolla-core/platform/windows/bitmap_formats.hpp"
#include "quolla-core/platform/windows/cursor.hpp"
#include "quolla-core/platform/windows/html_format.hpp"
#include "quolla-core/platform/windows/screens.hpp"
#include "quolla-core/sys/wide_windows.hpp"
#include "support/images.hpp"

namespace quolla::windows {
namespace {

// Offsets in the header are decimal byte positions in the whole data. The fragment's é takes two
// bytes, so a count of characters instead of bytes would cut it wrongly.
TEST(HtmlFormat, HeaderOffsetsMarkTheFragment) {
  const std::string fragment = "<b>caf\xC3\xA9</b> & more";
  const std::string data = html_format(fragment);
  EXPECT_TRUE(data.starts_with("Version:0.9\r\nStartHTML:"));
  // Parses the number after "key:" from at most ten characters; stoul stops at the first character
  // that is not a digit, such as the CR.
  const auto at = [&](std::string_view key) {
    const auto p = data.find(std::string(key) + ":");
    return std::stoul(data.substr(p + key.size() + 1, 10));
  };
  EXPECT_EQ(data.substr(at("StartFragment"), at("EndFragment") - at("StartFragment")), fragment);
  EXPECT_TRUE(data.substr(at("StartHTML")).starts_with("<html>"));
  EXPECT_EQ(at("EndHTML"), data.size());
  EXPECT_EQ(html_fragment(data), fragment);
}

TEST(HtmlFormat, DamagedHeadersAreRefused) {
  const std::string body = "<html><body><!--StartFragment-->hi<!--EndFragment--></body></html>";
  const auto with = [&](std::string header) { return header + body; };
  // The body sits after the header, so an end of base plus the body's size plus 50 is past the
  // data for every header here.
  const std::size_t base = 60;  // more than any header below
  // In the first case the offsets count from the start of the whole data: bytes 5 to 9 of
  // "Version:1.0…" are "on:1". StartHTML and EndHTML of -1 do not stop the fragment from being
  // read.
  const struct {
    const char* name;
    std::string data;
    std::optional<std::string> want;
  } cases[] = {
      {"other programs' minus ones",
       with("Version:1.0\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:0000000005\r\nEndFragment:0000000009\r\n"),
       "on:1"},
      {"end past the data", with("StartFragment:10\r\nEndFragment:" + std::to_string(base + body.size() + 50) + "\r\n"),
       std::nullopt},
      {"start after end", with("StartFragment:30\r\nEndFragment:20\r\n"), std::nullopt},
      {"huge offset", with("StartFragment:99999999999999999999999\r\nEndFragment:5\r\n"), std::nullopt},
      {"no fragment offsets", with("Version:0.9\r\nStartHTML:0\r\n"), std::nullopt},
      {"not a number", with("StartFragment:1x\r\nEndFragment:3\r\n"), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(html_fragment(c.data), c.want) << c.name;
}

// The bitmap is a 40-byte header and then 3×2 pixels of four bytes. The picture's last row starts
// at byte 12 (one row of 3 pixels × 4 bytes), and its red and blue trade places in BGRA.
TEST(BitmapFormats, DibRoundTripsPixelsWithRowsFlipped) {
  const auto picture = test::picture(3, 2, 7);
  const Bytes dib = encode_dib(picture);
  ASSERT_EQ(dib.size(), 40u + 3 * 2 * 4);
  // The last row of the picture comes first, in BGRA.
  EXPECT_EQ(dib[40], picture.rgba[12 + 2]);
  EXPECT_EQ(dib[42], picture.rgba[12 + 0]);
  auto back = decode_dib(dib);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  // A 32-bit bitmap without masks carries no alpha: colours survive, alpha reads as opaque.
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    EXPECT_EQ(back->rgba[i], picture.rgba[i]);
    EXPECT_EQ(back->rgba[i + 1], picture.rgba[i + 1]);
    EXPECT_EQ(back->rgba[i + 2], picture.rgba[i + 2]);
  }
}

// Each damaged field claims more than the bytes hold, and each bitmap is refused instead of read
// past its end.
TEST(BitmapFormats, DamagedDibsAreRefused) {
  Bytes dib = encode_dib(test::picture(2, 2));
  EXPECT_FALSE(decode_dib(std::span(dib).first(20)));
  Bytes huge_header = dib;
  huge_header[0] = 0xFF;  // biSize beyond the data
  EXPECT_FALSE(decode_dib(huge_header));
  Bytes palette = dib;
  palette[32] = 0xFF;  // biClrUsed: a colour table longer than the data
  palette[33] = 0xFF;
  EXPECT_FALSE(decode_dib(palette));
}

// The entries come back as wide strings in the order given.
TEST(BitmapFormats, FileDropListsRoundTripAndStopAtDamage) {
  const std::vector<std::filesystem::path> paths{L"C:\\a b\\caf\u00e9.txt", L"D:\\x"};
  const Bytes list = drop_files(paths);
  EXPECT_EQ(drop_file_entries(list), (std::vector<std::wstring>{L"C:\\a b\\caf\u00e9.txt", L"D:\\x"}));
  // Cut inside the second entry: the first survives, the unterminated rest is dropped.
  EXPECT_EQ(drop_file_entries(std::span(list).first(list.size() - 6)),
            std::vector<std::wstring>{L"C:\\a b\\caf\u00e9.txt"});
  // The first bytes hold the offset where the list of names starts. 0xFFFF points past the data,
  // and a list cut to four bytes holds that offset and no name, so both give no entries.
  Bytes bad_offset = list;
  bad_offset[0] = 0xFF;
  bad_offset[1] = 0xFF;
  EXPECT_TRUE(drop_file_entries(bad_offset).empty());
  EXPECT_TRUE(drop_file_entries(std::span(list).first(4)).empty());
}

// The surrogates 0xD800 and 0xDC00 are separated by 'b', so neither is part of a pair and each
// becomes U+FFFD, just as the byte 0xFF does going the other way.
TEST(WideText, IllFormedTextBecomesReplacementCharacters) {
  EXPECT_EQ(sys::to_utf8(L"caf\u00e9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(sys::to_wide("caf\xC3\xA9 \xF0\x9F\x98\x80"), L"caf\u00e9 \U0001F600");
  const wchar_t lone[] = {L'a', wchar_t(0xD800), L'b', wchar_t(0xDC00), 0};
  EXPECT_EQ(sys::to_utf8(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(sys::to_wide("a\xFF"
                         "b"),
            L"a\uFFFDb");
}

// A monitor that did not answer is dropped. The order is primary first, then by left edge (-100
// before 100). Names come from the device's own number, not from its place, and the doubled "\\.\"
// prefix is removed as well.
TEST(Screens, NamedByEnumerationPlacePrimaryFirstThenLeftToRight) {
  const auto monitor = [](const wchar_t* device, int left, bool primary, double scale = 1.0) {
    return std::optional<MonitorInfo>(MonitorInfo{device, left, 0, left + 100, 50, scale, primary});
  };
  const auto screens = screens_from_monitors({monitor(L"\\\\.\\DISPLAY1", 100, false),
                                              std::nullopt,  // did not answer
                                              monitor(L"\\\\.\\\\\\.\\DISPLAY3", -100, false, 1.5),
                                              monitor(L"\\\\.\\DISPLAY4", 500, true)});
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[0], (Screen{"DISPLAY4", "Display 4", 500, 0, 100, 50, 1.0, true}));
  EXPECT_EQ(screens[1], (Screen{"DISPLAY3", "Display 3", -100, 0, 100, 50, 1.5, false}));
  EXPECT_EQ(screens[2], (Screen{"DISPLAY1", "Display 1", 100, 0, 100, 50, 1.0, false}));
}

// The primary's centre is (-200 + 200/2, 10 + 100/2) = (-100, 60). With only a screen that is not
// primary, it serves instead: 0 + 101/2 = 50.5, which is not rounded. An empty list gives no
// point.
TEST(Screens, HiddenCursorParksAtThePrimaryCentre) {
  EXPECT_FALSE(park_point({}));
  const std::vector<Screen> screens{{"A", "Display 1", 0, 0, 101, 50, 1, false},
                                    {"B", "Display 2", -200, 10, 200, 100, 1, true}};
  const auto p = park_point(screens);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, -100);
  EXPECT_EQ(p->y, 60);
  EXPECT_EQ(park_point(std::span(screens).first(1))->x, 50.5);
}

}  // namespace
}  // namespace quolla::windows
