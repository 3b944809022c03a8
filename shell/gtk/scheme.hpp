#pragma once
// The page's origin: a custom scheme whose answers come from the embedded page files.
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/assets/asset_set.hpp"

namespace quolla::gtk {

inline constexpr std::string_view kScheme = "quolla";
inline constexpr std::string_view kOrigin = "quolla://localhost";

// True when uri belongs to the page's origin (its scheme and host exactly, any path).
bool is_page_address(std::string_view uri);

// Serves the page files under the scheme in this context, marked secure and CORS-enabled so that
// module scripts load.
void register_page_scheme(WebKitWebContext* context, const assets::AssetSet& page);

}  // namespace quolla::gtk
