#pragma once
// Clipboard contents between the local snapshot and the wire: what the settings let through,
// the items of a ClipContent message and back, and the fingerprint that tells new content from
// content already seen. Pure functions.
#include <cstdint>
#include <optional>
#include <vector>

#include "quolla-core/clipboard/backend.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/net/protocol.hpp"

namespace quolla::engine {

// The items the clipboard settings let through, in the order text, HTML, RTF, image; nothing
// when none survive. Files never travel as items, and a snapshot with files sends no text.
// The snapshot is taken by value, so that received content moves through without a copy.
std::optional<std::vector<protocol::ClipItem>> filter_snapshot(const config::Clipboard& settings,
                                                               clipboard::ClipSnapshot snapshot);
std::vector<protocol::ClipItem> clip_items(clipboard::ClipSnapshot snapshot);
// Each item fills the field of its kind (a later one replaces an earlier one); empty text stays
// absent, as on a clipboard.
clipboard::ClipSnapshot snapshot_from_items(std::vector<protocol::ClipItem> items);
// One value per content, compared only on this computer: the files, else the text, else the
// image's pixels, else the HTML. RTF never counts.
std::uint64_t clip_fingerprint(const clipboard::ClipSnapshot& snapshot);

}  // namespace quolla::engine
