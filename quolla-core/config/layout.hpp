#pragma once
// The arrangement of all computers' screens in one plane, and its document layout.json.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "quolla-core/result.hpp"

namespace quolla {

// A device's place in the arrangement: the top-left corner of its screens' bounding box.
struct Pos {
  double x = 0;
  double y = 0;
  bool operator==(const Pos&) const = default;
};

// Both coordinates finite; a peer may send any numbers.
bool is_finite_pos(const Pos& pos);

struct Layout {
  std::uint64_t rev = 0;
  std::string author;                    // device id of the computer that made this revision
  std::map<std::string, Pos> positions;  // by device id, in byte order
  bool operator==(const Layout&) const = default;
};

Layout clone_layout(const Layout& layout);
// Of two layouts the one with the larger rev wins; on equal rev the later author in byte order.
bool is_newer_layout(const Layout& candidate, const Layout& current);
// Records a change made on this computer: rev + 1 (held at its largest value rather than wrapping
// to 0, which every peer would take for an old layout) and this computer as author.
void raise_rev(Layout& layout, const std::string& own_id);

// Never fails: missing, unreadable or damaged documents give the default layout.
Layout load_layout(const std::filesystem::path& path);
Result<Layout> read_layout_json(std::string_view text);
// The document's text; positions that are not finite are left out.
std::string layout_json(const Layout& layout);
Result<void> save_layout_file(const std::filesystem::path& path, const Layout& layout);

}  // namespace quolla
