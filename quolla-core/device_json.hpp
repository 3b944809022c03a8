#pragma once
// The JSON forms of Os (a string) and Screen (all eight members required), shared by the trust
// store and the discovery beacon.
#include "quolla-core/device.hpp"
#include "quolla-core/json/record.hpp"

namespace quolla::json {

template <> struct Enum<Os> { static constexpr std::array<std::string_view, 3> names{"macos", "windows", "linux"}; };

template <> struct Record<Screen> {
  static constexpr RecordShape shape{"struct Screen", true};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("id", r.id);
    v("name", r.name);
    v("x", r.x);
    v("y", r.y);
    v("width", r.width);
    v("height", r.height);
    v("scale", r.scale);
    v("primary", r.primary);
  }
};

}  // namespace quolla::json
