#pragma once
// The sets the program's build embeds (see cmake/EmbedAssets.cmake).
#include "shell/assets/asset_set.hpp"

// The page's build output.
const quolla::assets::AssetSet& quolla_page_assets();
// The program's icons: "/32x32.png", "/128x128.png", "/128x128@2x.png".
const quolla::assets::AssetSet& quolla_program_icons();
