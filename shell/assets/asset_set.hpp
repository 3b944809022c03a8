#pragma once
// The page's files as the build embedded them: each stored compressed with Brotli, sorted by
// path, with the script hashes the page's security policy names. The build generates one value
// of this shape per embedded page (cmake/embed_assets.cpp).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quolla::assets {

struct StoredAsset {
  std::string_view path;  // absolute in the page's origin: "/index.html"
  std::span<const std::uint8_t> brotli;
  std::size_t size = 0;  // once decompressed
};

// The inline scripts of one HTML page, each as "'sha256-<base64>'".
struct InlineHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetSet {
  std::span<const StoredAsset> files;              // sorted by path, byte order
  std::span<const std::string_view> script_files;  // one hash per script file, in path order
  std::span<const InlineHashes> inline_scripts;    // per HTML page, sorted by page
};

}  // namespace quolla::assets
