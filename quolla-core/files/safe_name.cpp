#include "quolla-core/files/safe_name.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "quolla-core/sys/path_text.hpp"
#include "quolla-core/text.hpp"

namespace quolla::files {

namespace {

// Device names that Windows reserves whatever extension follows them.
bool is_reserved_device(std::string_view name) {
  auto stem = name.substr(0, name.find('.'));
  // Windows ignores blanks before the extension too: "nul .txt" is the device.
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper(stem);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
  if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end()) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// Windows drops them from the end of a name, so "a." and "a" would meet there.
void drop_trailing_dots_and_spaces(std::string& name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
}

// At most kMaxNameChars characters, and at most kMaxNameBytes bytes: 200 characters of three or
// four bytes each pass the system's limit, so such a name is cut further, by whole characters,
// so that it and its suffixes still fit. A cut never leaves a dot or a space at the end. Two names
// the cut makes one are refused with the offer, like any two entries on one place.
void cut_to_fit(std::string& name) {
  name.resize(text::cut_chars(name, kMaxNameChars).size());
  name.resize(text::cut_bytes(name, kMaxNameBytes).size());
  drop_trailing_dots_and_spaces(name);
}

}  // namespace

bool is_forbidden_char(char32_t c) {
  return c < 0x80 && std::string_view("\"<>:/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> sanitize_name(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::string out;
  out.reserve(piece.size());
  char32_t c;
  for (std::size_t i = 0, n = 0; i < piece.size(); i += n) {
    n = text::next_char(piece, i, c);
    if (text::is_control(c) || is_forbidden_char(c)) {
      out += '_';
    } else if (c == 0xFFFD && n == 1) {
      out += "\xEF\xBF\xBD";  // a stray byte is never copied as it is
    } else {
      out.append(piece.substr(i, n));
    }
  }
  drop_trailing_dots_and_spaces(out);
  std::size_t start = 0;
  for (std::size_t n = 0; start < out.size(); start += n) {
    n = text::next_char(out, start, c);
    if (!text::is_white_space(c)) break;
  }
  out.erase(0, start);
  if (out.empty() || out == "." || out == "..") return std::nullopt;
  cut_to_fit(out);
  // Only a cut can leave nothing but dots and spaces, or make a device's name of a longer one.
  if (out.empty()) return std::nullopt;
  if (is_reserved_device(out)) {
    out.insert(out.begin(), '_');
    cut_to_fit(out);
  }
  return out;
}

std::optional<std::string_view> next_piece(std::string_view name, std::size_t& start) {
  while (start <= name.size()) {
    auto end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    auto piece = name.substr(start, end - start);
    start = end + 1;
    if (!piece.empty() && piece != ".") return piece;
  }
  return std::nullopt;
}

std::optional<std::string> clean_relative_name(std::string_view name, char separator, std::size_t* depth) {
  std::string out;
  out.reserve(name.size());
  std::size_t components = 0;
  std::size_t start = 0;
  while (auto piece = next_piece(name, start)) {
    if (*piece == "..") return std::nullopt;
    auto clean = sanitize_name(*piece);
    if (!clean) return std::nullopt;
    if (components++ > 0) out += separator;
    out += *clean;
  }
  if (components == 0) return std::nullopt;
  if (depth) *depth = components;
  return out;
}

std::optional<std::filesystem::path> safe_relative_name(std::string_view name) {
  // Made from the whole text at once: appending component by component costs more the deeper
  // the name goes.
  auto clean = clean_relative_name(name, '/');
  if (!clean) return std::nullopt;
  return sys::utf8_path(*clean);
}

Error unsafe_path_error(const protocol::OfferFile& file) {
  return Error{fmt::format("unsafe path in transfer: {}", file.path)};
}

}  // namespace quolla::files
