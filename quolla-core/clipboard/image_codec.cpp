/*
 * Decodes PNG bytes into an RGBA Picture and encodes a Picture back into PNG bytes with libspng.
 * Each call owns its own context, which the Ctx unique_ptr frees on every return path. Decoding
 * sets the side and chunk limits before handing over the buffer, and reads only the header to
 * check the pixel count. It sizes the output vector only after libspng reports the decoded size.
 * Encoding checks the pixel buffer against width and height first, has libspng build the file in
 * its own buffer, and copies that buffer into a vector.
 */
#include "quolla-core/clipboard/image_codec.hpp"

#include <cstdlib>
#include <memory>

#include <fmt/format.h>
#include <spng.h>

namespace quolla::clipboard {
namespace {

// Ancillary chunks (text, profiles, metadata) are never used; a few MiB covers any honest file.
constexpr std::size_t kMaxChunkBytes = 8u << 20;
// Total bytes of ancillary chunks libspng may keep across one file.
constexpr std::size_t kMaxChunkCache = 16u << 20;

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

Error codec_error(const char* doing, int code) { return Error{fmt::format("{}: {}", doing, spng_strerror(code))}; }

}  // namespace

Result<Picture> decode_image(std::span<const std::uint8_t> bytes) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return fail("decoding image: out of memory");
  int rc = spng_set_image_limits(ctx.get(), kMaxImageSide, kMaxImageSide);
  if (rc == 0) rc = spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCache);
  if (rc == 0) rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc != 0) return tl::unexpected(codec_error("decoding image", rc));
  // The product is taken in 64 bits. For example, 32768 x 32768 = 1,073,741,824 passes the side
  // limit but exceeds kMaxImagePixels (67,108,864), so it is refused before any pixel buffer
  // exists.
  if (std::uint64_t{ihdr.width} * ihdr.height > kMaxImagePixels)
    return fail(fmt::format("decoding image: {}x{} pixels is more than this computer takes", ihdr.width, ihdr.height));
  std::size_t size = 0;
  if (rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); rc != 0)
    return tl::unexpected(codec_error("decoding image", rc));
  Picture picture{ihdr.width, ihdr.height, std::vector<std::uint8_t>(size)};
  if (rc = spng_decode_image(ctx.get(), picture.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); rc != 0)
    return tl::unexpected(codec_error("decoding image", rc));
  return picture;
}

Result<std::vector<std::uint8_t>> encode_png(const Picture& picture) {
  // A 0-wide or 0-high picture expects 0 bytes and may carry an empty buffer, so the empty() test
  // is what rejects it.
  if (picture.rgba.size() != std::uint64_t{picture.width} * picture.height * 4 || picture.rgba.empty())
    return fail("encoding image: the pixels do not match the picture's size");
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return fail("encoding image: out of memory");
  spng_ihdr ihdr{};
  ihdr.width = picture.width;
  ihdr.height = picture.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (rc == 0) rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0)
    rc = spng_encode_image(ctx.get(), picture.rgba.data(), picture.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc != 0) return tl::unexpected(codec_error("encoding image", rc));
  std::size_t length = 0;
  std::unique_ptr<void, decltype(&std::free)> buffer(spng_get_png_buffer(ctx.get(), &length, &rc), &std::free);
  if (!buffer) return tl::unexpected(codec_error("encoding image", rc));
  auto* p = static_cast<const std::uint8_t*>(buffer.get());
  return std::vector<std::uint8_t>(p, p + length);
}

}  // namespace quolla::clipboard
