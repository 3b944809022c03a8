#include "quolla-core/platform/windows/html_format.hpp"

#include <charconv>

#include <fmt/format.h>

namespace quolla::windows {
namespace {

constexpr std::string_view kBefore = "<html>\r\n<body>\r\n<!--StartFragment-->";
constexpr std::string_view kAfter = "<!--EndFragment-->\r\n</body>\r\n</html>";

// Ten digits per offset keep the header's length independent of the values.
std::string header(std::size_t start_html, std::size_t end_html, std::size_t start_fragment, std::size_t end_fragment) {
  return fmt::format(
      "Version:0.9\r\nStartHTML:{:010}\r\nEndHTML:{:010}\r\nStartFragment:{:010}\r\n"
      "EndFragment:{:010}\r\n",
      start_html, end_html, start_fragment, end_fragment);
}

// The header's value for `name`: the digits after "name:" at the start of a header line.
// Negative values (some programs write -1 for parts they leave out) count as absent.
std::optional<std::size_t> header_value(std::string_view head, std::string_view name) {
  for (std::size_t line = 0; line < head.size();) {
    std::size_t end = head.find_first_of("\r\n", line);
    if (end == std::string_view::npos) end = head.size();
    std::string_view text = head.substr(line, end - line);
    if (text.starts_with(name) && text.size() > name.size() && text[name.size()] == ':') {
      text.remove_prefix(name.size() + 1);
      std::size_t value = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
      return value;
    }
    line = head.find_first_not_of("\r\n", end);
    if (line == std::string_view::npos) break;
  }
  return std::nullopt;
}

}  // namespace

std::string html_format(std::string_view fragment) {
  const std::size_t head = header(0, 0, 0, 0).size();
  const std::size_t start_fragment = head + kBefore.size();
  const std::size_t end_fragment = start_fragment + fragment.size();
  const std::size_t end_html = end_fragment + kAfter.size();
  std::string out = header(head, end_html, start_fragment, end_fragment);
  out.reserve(end_html);
  out += kBefore;
  out += fragment;
  out += kAfter;
  return out;
}

std::optional<std::string> html_fragment(std::string_view data) {
  // The header ends where the markup begins; values are only looked for before that.
  const std::string_view head = data.substr(0, data.find('<'));
  const auto start = header_value(head, "StartFragment");
  const auto end = header_value(head, "EndFragment");
  // Offsets come from whichever program wrote the clipboard: they must lie inside the data.
  if (!start || !end || *start > *end || *end > data.size()) return std::nullopt;
  return std::string(data.substr(*start, *end - *start));
}

}  // namespace quolla::windows
