#pragma once
// The JSON form of Layout and Pos, shared by layout.json and the page's state.
#include "quolla-core/config/layout.hpp"
#include "quolla-core/json/record.hpp"

namespace quolla::json {

template <> struct Record<Pos> {
  static constexpr RecordShape shape{"struct Pos", true};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("x", r.x);
    v("y", r.y);
  }
};

template <> struct Record<Layout> {
  static constexpr RecordShape shape{"struct Layout"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("rev", r.rev);
    v("author", r.author);
    v("positions", r.positions);
  }
};

}  // namespace quolla::json
