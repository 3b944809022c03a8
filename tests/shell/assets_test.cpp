// Serving the embedded page: the fallbacks, the policy and its hashes, content types, and the
// bytes exactly as the page folder holds them.
#include <gtest/gtest.h>

#include "quolla-core/crypto/primitives.hpp"
#include "shell/assets/serve.hpp"
#include "support/temp_dir.hpp"

// Defined outside this file in the test build. The tests below expect it to hold every file under
// kPage, since each served body is compared with the file read from disk.
const quolla::assets::AssetSet& quolla_test_page_assets();

namespace quolla::assets {
namespace {

const std::filesystem::path kPage = std::filesystem::path(QUOLLA_SOURCE_DIR) / "tests/shell_gui/page";
const AssetSet& page() { return quolla_test_page_assets(); }

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string header(const Response& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "<none>";
}

// Builds a policy source expression: the SHA-256 of the text, base64 encoded and wrapped as
// 'sha256-…' in single quotes, the form script-src lists.
std::string hash_source(std::string_view data) {
  auto digest = crypto::sha256({crypto::as_bytes(data)});
  return "'sha256-" + crypto::base64_encode(digest) + "'";
}

TEST(Assets, EveryFileDecompressesToItsBytes) {
  for (const char* name : {"index.html", "favicon.svg", "assets/page.js", "assets/page.css"}) {
    auto bytes = asset_bytes(page(), std::string("/") + name);
    ASSERT_TRUE(bytes) << name;
    EXPECT_EQ(text(*bytes), test::read_text(kPage / name)) << name;
  }
  EXPECT_FALSE(asset_bytes(page(), "/assets/missing.js"));
  EXPECT_FALSE(asset_bytes(page(), "index.html"));  // keys are absolute
}

TEST(Assets, EntryDocumentCarriesThePolicyWithTheScriptHashes) {
  auto index = test::read_text(kPage / "index.html");
  // 8 is the length of "<script>", so open is the first byte of the inline script's body; this
  // relies on index.html spelling the tag with no attributes.
  auto open = index.find("<script>") + 8;
  auto inline_script = index.substr(open, index.find("</script>", open) - open);
  // The expected policy is the base policy followed by a script-src that allows self, the external
  // page.js hash and the inline script's hash, in that order.
  auto expected = std::string(kBasePolicy) + "; script-src 'self' " +
                  hash_source(test::read_text(kPage / "assets/page.js")) + " " + hash_source(inline_script);
  // Every path that names no stored file falls back to index.html with the same policy, whether or
  // not it has a query or fragment.
  for (const char* path : {"/", "/index.html", "/index", "/settings", "/no/such/page?x=1#y"}) {
    auto r = serve(page(), path, "quolla://localhost");
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.content_type, "text/html") << path;
    EXPECT_EQ(text(r.body), index) << path;
    EXPECT_EQ(header(r, "Content-Security-Policy"), expected) << path;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "quolla://localhost") << path;
  }
}

TEST(Assets, OtherFilesGoOutWithTheirTypeAndNoPolicy) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The query and fragment are cut off before the lookup, so these still find their files and
  // types.
  for (auto c : {Case{"/assets/page.js?v=2", "text/javascript"}, Case{"/assets/page.css#top", "text/css"},
                 Case{"/favicon.svg", "image/svg+xml"}}) {
    auto r = serve(page(), c.path, "quolla://localhost");
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    EXPECT_EQ(header(r, "Content-Security-Policy"), "<none>") << c.path;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "quolla://localhost") << c.path;
  }
}

TEST(Assets, ContentTypeTrustsFontAndImageBytesOverNames) {
  // The leading bytes outrank the name's suffix: /a.bin and /a.js are typed by their contents
  // here. Only with no bytes and an unknown suffix does it fall back to octet-stream.
  EXPECT_EQ(content_type("/a.bin", {'w', 'O', 'F', '2', 0}), "application/font-woff");
  EXPECT_EQ(content_type("/a.woff", {'w', 'O', 'F', 'F', 0}), "application/font-woff");
  EXPECT_EQ(content_type("/a.js", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}), "image/png");
  EXPECT_EQ(content_type("/a.svg", {'<', 's', 'v', 'g'}), "image/svg+xml");
  EXPECT_EQ(content_type("/a.unknown", {}), "application/octet-stream");
}

TEST(Assets, WithoutAnEntryDocumentUnknownPathsFail) {
  static const std::uint8_t empty_brotli[] = {0x3b};  // the Brotli stream of no bytes
  static const StoredAsset files[] = {{"/app.js", empty_brotli, 0}};
  // This set has one file and no entry document, so "/" has nothing to fall back to and answers
  // 500 as plain text, while the stored file itself is still served.
  AssetSet set{files, {}, {}};
  auto r = serve(set, "/", "quolla://localhost");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "text/plain");
  EXPECT_EQ(serve(set, "/app.js", "quolla://localhost").status, 200);
}

TEST(Assets, DamagedStoredBytesAreRefused) {
  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff};
  // These bytes do not decompress, so the lookup returns nothing and serving answers 500 instead
  // of handing out partial bytes.
  static const StoredAsset files[] = {{"/index.html", garbage, 10}};
  AssetSet set{files, {}, {}};
  EXPECT_FALSE(asset_bytes(set, "/index.html"));
  EXPECT_EQ(serve(set, "/", "quolla://localhost").status, 500);
}

}  // namespace
}  // namespace quolla::assets
