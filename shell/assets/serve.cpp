/*
 * Answers the web view's requests from an embedded, Brotli-compressed asset set. serve cuts the
 * query part, looks the path up by binary search, and falls back through ".html", "/index.html"
 * and finally the root "/index.html". It then decompresses the asset and picks a content type from
 * magic bytes or the extension. HTML answers also get a security policy built from the set's
 * script hashes.
 */
#include "shell/assets/serve.hpp"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include "quolla-core/log.hpp"

namespace quolla::assets {
namespace {

constexpr std::string_view kTarget = "quolla_app::assets";

// lower_bound needs set.files sorted by path in plain byte order, as std::string_view compares. A
// path that only shares a prefix with an entry yields null.
const StoredAsset* find(const AssetSet& set, std::string_view path) {
  auto it = std::lower_bound(set.files.begin(), set.files.end(), path,
                             [](const StoredAsset& a, std::string_view p) { return a.path < p; });
  return it != set.files.end() && it->path == path ? &*it : nullptr;
}

// Decompresses in 4096-byte steps into a buffer of the recorded size; a stream that does not
// end exactly there is refused.
std::optional<std::vector<std::uint8_t>> decompress(const StoredAsset& asset) {
  // reserve uses the recorded size, so a correct stream fills the vector without reallocating.
  std::vector<std::uint8_t> out;
  out.reserve(asset.size);
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  const std::uint8_t* next_in = asset.brotli.data();
  std::size_t avail_in = asset.brotli.size();
  std::array<std::uint8_t, 4096> step;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = step.data();
    std::size_t avail_out = step.size();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    std::size_t produced = step.size() - avail_out;
    // Output beyond the recorded size stops the loop with the result not yet SUCCESS, so the check
    // below refuses it. Example: a 10000-byte asset comes out as 4096, 4096 and 1808 bytes, then
    // SUCCESS.
    if (out.size() + produced > asset.size) break;
    out.insert(out.end(), step.data(), step.data() + produced);
  }
  BrotliDecoderDestroyInstance(state);
  // NEEDS_MORE_INPUT also lands here, because the whole input was given at once, so a truncated
  // stream is refused.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out.size() != asset.size) return std::nullopt;
  return out;
}

bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

std::optional<std::vector<std::uint8_t>> asset_bytes(const AssetSet& set, std::string_view path) {
  const StoredAsset* asset = find(set, path);
  if (!asset) return std::nullopt;
  return decompress(*asset);
}

std::string page_policy(const AssetSet& set, std::string_view page) {
  std::string policy(kBasePolicy);
  policy += "; script-src 'self'";
  for (auto h : set.script_files) policy.append(" ").append(h);
  for (const auto& p : set.inline_scripts)
    if (p.page == page)
      for (auto h : p.hashes) policy.append(" ").append(h);
  return policy;
}

std::string content_type(std::string_view path, const std::vector<std::uint8_t>& bytes) {
  // Magic bytes win over the name: PNG bytes stored under a ".css" path are still served as
  // image/png.
  if (starts_with(bytes, "wOF2") || starts_with(bytes, "wOFF")) return "application/font-woff";
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  static constexpr std::pair<std::string_view, std::string_view> by_extension[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "application/font-woff"},
      {".woff", "application/font-woff"},
  };
  for (auto [ext, type] : by_extension)
    if (path.ends_with(ext)) return std::string(type);
  return "application/octet-stream";
}

Response serve(const AssetSet& set, std::string_view path, std::string_view origin) {
  // Example: "/about?x=1#top" becomes "/about".
  path = path.substr(0, path.find_first_of("?#"));
  std::string key(path);
  const StoredAsset* asset = find(set, key);
  // The list is built once from the original key before the loop. "/about" therefore tries
  // "/about.html", then "/about/index.html", then "/index.html", stopping at the first hit.
  for (std::string fallback : {key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (asset) break;
    log::debug(kTarget, "no asset at {}, trying {}", key, fallback);
    key = std::move(fallback);
    asset = find(set, key);
  }
  Response r;
  // Added before the error branch, so failed answers carry the header too.
  r.headers.emplace_back("Access-Control-Allow-Origin", origin);
  auto bytes = asset ? decompress(*asset) : std::nullopt;
  if (!bytes) {
    r.status = 500;
    r.content_type = "text/plain";
    std::string text = asset ? "the page file " + key + " is damaged" : "the page has no file at " + std::string(path);
    r.body.assign(text.begin(), text.end());
    return r;
  }
  r.content_type = content_type(key, *bytes);
  // key is the path actually served, so a fallback to "/index.html" gets that page's inline
  // hashes.
  if (key.ends_with(".html")) r.headers.emplace_back("Content-Security-Policy", page_policy(set, key));
  r.body = std::move(*bytes);
  return r;
}

}  // namespace quolla::assets
