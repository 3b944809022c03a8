/*
 * Gives Pos and Layout their JSON forms and the rules for comparing, raising, loading and saving
 * layout revisions.
 */
#include "quolla-core/layout.hpp"

#include <cmath>
#include <limits>

#include "quolla-core/config/store.hpp"
#include "quolla-core/json/record.hpp"

namespace quolla::json {

template <>
struct Record<Pos> {
  // Both coordinates are required, whether a position is written as an object or as a two-element
  // array.
  static constexpr RecordShape shape{"struct Pos", true};
  template <class R, class V>
  static void fields(R& r, V&& v) {
    v("x", r.x);
    v("y", r.y);
  }
};

template <>
struct Record<Layout> {
  static constexpr RecordShape shape{"struct Layout"};
  template <class R, class V>
  static void fields(R& r, V&& v) {
    v("rev", r.rev);
    v("author", r.author);
    v("positions", r.positions);
  }
};

}  // namespace quolla::json

namespace quolla {

bool is_finite(const Pos& pos) { return std::isfinite(pos.x) && std::isfinite(pos.y); }

Layout clone_layout(const Layout& layout) { return layout; }

// A higher rev wins; at equal revs the author strings decide by byte comparison, so rev 4 by "b"
// beats rev 4 by "a".
bool is_newer_layout(const Layout& candidate, const Layout& current) {
  if (candidate.rev != current.rev) return candidate.rev > current.rev;
  return candidate.author > current.author;
}

void raise_rev(Layout& layout, const std::string& own_id) {
  // The rev stops at the largest 64-bit value rather than wrapping to 0, which would rank the
  // layout below every other.
  if (layout.rev < std::numeric_limits<std::uint64_t>::max()) ++layout.rev;
  layout.author = own_id;
}

Result<Layout> read_layout_json(std::string_view text) { return json::read_text<Layout>(text); }

Layout load_layout(const std::filesystem::path& path) { return config::load_json<Layout>(path, read_layout_json); }

Result<void> save_layout_file(const std::filesystem::path& path, const Layout& layout) {
  // A non-finite position would be written as null and make the document unreadable.
  Layout stored = layout;
  std::erase_if(stored.positions, [](const auto& entry) { return !is_finite(entry.second); });
  return config::save_json(path, json::pretty(json::write(stored)));
}

}  // namespace quolla
