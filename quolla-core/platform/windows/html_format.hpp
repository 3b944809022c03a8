#pragma once
// The clipboard's "HTML Format": UTF-8 HTML behind a header of byte offsets that say where the
// document and the copied fragment lie.
#include <optional>
#include <string>
#include <string_view>

namespace quolla::windows {

// A whole "HTML Format" value around the fragment.
std::string html_format(std::string_view fragment);
// The fragment an "HTML Format" value marks; none when its header is missing or damaged or its
// offsets lie outside the data.
std::optional<std::string> html_fragment(std::string_view data);

}  // namespace quolla::windows
