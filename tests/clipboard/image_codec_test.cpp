#include <gtest/gtest.h>

#include <spng.h>

#include "quolla-core/clipboard/content_hash.hpp"
#include "quolla-core/clipboard/image_codec.hpp"
#include "support/images.hpp"

namespace quolla::clipboard {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A greyscale PNG of the given grey levels, made with the library directly.
Bytes grey_png(std::uint32_t width, std::uint32_t height, const Bytes& levels) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  spng_set_ihdr(ctx, &ihdr);
  EXPECT_EQ(spng_encode_image(ctx, levels.data(), levels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t n = 0;
  int err = 0;
  auto* buf = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &n, &err));
  Bytes out(buf, buf + n);
  free(buf);
  spng_ctx_free(ctx);
  return out;
}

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
