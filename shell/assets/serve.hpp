#pragma once
// Answering the web view's requests for page files from the embedded set: the fallbacks that
// make "/" and unknown paths the entry document, the security policy on HTML answers, the
// content type, and the origin header on every answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets/asset_set.hpp"

namespace quolla::assets {

// The page's policy before the script sources are added.
inline constexpr std::string_view kBasePolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; connect-src ipc: http://ipc.localhost";

struct Response {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The decompressed bytes of the asset at exactly this path, or none.
std::optional<std::vector<std::uint8_t>> asset_bytes(const AssetSet& set, std::string_view path);
// The policy for an HTML page: the base policy and a script-src of 'self', the script files'
// hashes and the page's inline-script hashes.
std::string page_policy(const AssetSet& set, std::string_view page);
// From the leading bytes where they tell, else from the extension.
std::string content_type(std::string_view path, const std::vector<std::uint8_t>& bytes);
// The answer for the path part of a request address ("?" and "#" and what follows are cut).
// origin is the page's own origin, named in Access-Control-Allow-Origin.
Response serve(const AssetSet& set, std::string_view path, std::string_view origin);

}  // namespace quolla::assets
