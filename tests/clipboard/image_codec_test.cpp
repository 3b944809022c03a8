#include <gtest/gtest.h>

#include <algorithm>

#include "quolla-core/clipboard/content_hash.hpp"
#include "quolla-core/clipboard/image_codec.hpp"
#include "support/images.hpp"

namespace quolla::clipboard {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A greyscale PNG of the given grey levels, written out by hand (its data in one stored, that is
// uncompressed, deflate block) so that it comes from no codec under test.
Bytes grey_png(std::uint32_t width, std::uint32_t height, const Bytes& levels) {
  Bytes raw;  // each row after its filter byte, 0 for none
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), levels.begin() + y * width, levels.begin() + (y + 1) * width);
  }
  const auto length = static_cast<std::uint16_t>(raw.size());
  Bytes zlib{0x78,
             0x01,
             0x01,
             static_cast<std::uint8_t>(length),
             static_cast<std::uint8_t>(length >> 8),
             static_cast<std::uint8_t>(~length),
             static_cast<std::uint8_t>(~length >> 8)};
  zlib.insert(zlib.end(), raw.begin(), raw.end());
  std::uint32_t a = 1, b = 0;
  for (auto byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  zlib.resize(zlib.size() + 4);
  put_be32(&zlib[zlib.size() - 4], b << 16 | a);

  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& data) {
    const std::size_t at = png.size();
    png.resize(at + 8);
    put_be32(&png[at], static_cast<std::uint32_t>(data.size()));
    std::copy(type, type + 4, png.begin() + at + 4);
    png.insert(png.end(), data.begin(), data.end());
    png.resize(png.size() + 4);
    put_be32(&png[png.size() - 4], crc32(&png[at + 4], data.size() + 4));
  };
  Bytes header(13);
  put_be32(&header[0], width);
  put_be32(&header[4], height);
  header[8] = 8;  // bits per sample; colour type 0 (grey), the rest 0
  chunk("IHDR", header);
  chunk("IDAT", zlib);
  chunk("IEND", {});
  return png;
}

// A real PNG whose header claims another size, with a valid header checksum.
Bytes with_declared_size(Bytes png, std::uint32_t width, std::uint32_t height) {
  // Signature (8), IHDR length (4), "IHDR" (4), width, height, 5 more bytes, CRC.
  put_be32(&png[16], width);
  put_be32(&png[20], height);
  put_be32(&png[29], crc32(&png[12], 17));
  return png;
}

TEST(ImageCodec, RoundTripsPixelsAndTheirHash) {
  const Picture p = test::picture(17, 5, 3);
  auto png = encode_png(p);
  ASSERT_TRUE(png) << png.error().message;
  auto back = decode_image(*png);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->width, 17u);
  EXPECT_EQ(back->height, 5u);
  EXPECT_EQ(back->rgba, p.rgba);
  EXPECT_EQ(hash_image(*back), content_hash(17, 5, p.rgba));
}

TEST(ImageCodec, OtherPixelFormatsBecomeRgbaWithTheSameHash) {
  const Bytes levels = {0, 64, 128, 255, 7, 9};
  auto decoded = decode_image(grey_png(3, 2, levels));
  ASSERT_TRUE(decoded) << decoded.error().message;
  Picture expected{3, 2, {}};
  for (auto g : levels) expected.rgba.insert(expected.rgba.end(), {g, g, g, 255});
  EXPECT_EQ(decoded->rgba, expected.rgba);
  // The same pixels from another encoding hash the same.
  EXPECT_EQ(hash_image(*decoded), hash_image(*decode_image(*encode_png(expected))));
}

TEST(ImageCodec, RefusesBrokenFilesAndOversizedPicturesBeforeDecoding) {
  const Bytes good = test::png(4, 4);
  EXPECT_FALSE(decode_image(Bytes{}));
  EXPECT_FALSE(decode_image(Bytes{1, 2, 3}));
  EXPECT_FALSE(decode_image(Bytes(good.begin(), good.end() - 20)));  // cut short
  EXPECT_TRUE(decode_image(with_declared_size(good, 4, 4)));         // the patch itself is sound
  // 30000 x 30000 is within each side's limit but far over the pixel limit: refused from the
  // header, without allocating 3.6 GB.
  auto huge = decode_image(with_declared_size(good, 30000, 30000));
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().message.find("30000x30000"), std::string::npos) << huge.error().message;
  EXPECT_FALSE(decode_image(with_declared_size(good, kMaxImageSide + 1, 1)));
  EXPECT_FALSE(encode_png(Picture{2, 2, Bytes(15)}));
  EXPECT_FALSE(encode_png(Picture{}));
}

}  // namespace
}  // namespace quolla::clipboard
