/*
 * Orders layout revisions, records local changes, and moves layouts to and from layout.json
 * through the shared JSON record and store helpers.
 */
#include "quolla-core/config/layout.hpp"

#include <cmath>
#include <limits>

#include "quolla-core/config/layout_json.hpp"
#include "quolla-core/config/store.hpp"

namespace quolla {

bool is_finite_pos(const Pos& pos) { return std::isfinite(pos.x) && std::isfinite(pos.y); }

Layout clone_layout(const Layout& layout) { return layout; }

bool is_newer_layout(const Layout& candidate, const Layout& current) {
  // Rev decides first and the author's device id only breaks ties, so every computer picks the
  // same winner. For example, rev 5 by "b1" beats rev 5 by "a9", and rev 6 beats both.
  if (candidate.rev != current.rev) return candidate.rev > current.rev;
  return candidate.author > current.author;
}

void raise_rev(Layout& layout, const std::string& own_id) {
  if (layout.rev < std::numeric_limits<std::uint64_t>::max()) ++layout.rev;
  layout.author = own_id;
}

Result<Layout> read_layout_json(std::string_view text) { return json::read_text<Layout>(text); }

Layout load_layout(const std::filesystem::path& path) { return config::load_json<Layout>(path, read_layout_json); }

std::string layout_json(const Layout& layout) {
  // A non-finite position would be written as null and make the document unreadable.
  Layout stored = layout;
  // Filters a copy, so the caller's layout keeps all its positions.
  std::erase_if(stored.positions, [](const auto& entry) { return !is_finite_pos(entry.second); });
  return json::pretty(json::write(stored));
}

Result<void> save_layout_file(const std::filesystem::path& path, const Layout& layout) {
  return config::save_json(path, layout_json(layout));
}

}  // namespace quolla
