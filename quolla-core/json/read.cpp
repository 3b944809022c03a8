/*
 * Turns parsed JSON nodes into typed values and builds the messages for mismatches. Each reader
 * checks the node's kind first; a wrong kind yields "invalid type: <describe(node)>, expected
 * <what>", and a value of the right kind but out of range yields "invalid value" instead. Every
 * error goes through a Source, which adds a position only when it was made from document text.
 * read_record calls each Field's own reader callback, taking the node either as an array in field
 * order or as an object matched by key.
 */
#include "quolla-core/json/read.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quolla-core/json/position.hpp"

namespace quolla::json {
namespace {

// A number lexeme counts as an integer only without a fraction point or exponent, so "10" is one
// but "1.0" and "1e1" are not, although they equal integers.
bool is_integer_lexeme(std::string_view lexeme) { return lexeme.find_first_of(".eE") == std::string_view::npos; }

// Debug-style quoting of a string for messages.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{{{:x}}}", int(c));
        else out += c;
    }
  }
  return out + "\"";
}

// Tries the unsigned parse, then the signed one, then a double printed as nlohmann::json prints
// it: "42" gives integer `42`, "-7" gives integer `-7`, "1.50" gives floating point `1.5`.
std::string describe_number(std::string_view lexeme) {
  if (is_integer_lexeme(lexeme)) {
    std::uint64_t u = 0;
    std::int64_t i = 0;
    auto end = lexeme.data() + lexeme.size();
    if (std::from_chars(lexeme.data(), end, u).ptr == end) return fmt::format("integer `{}`", u);
    if (std::from_chars(lexeme.data(), end, i).ptr == end) return fmt::format("integer `{}`", i);
  }
  double v = std::strtod(std::string(lexeme).c_str(), nullptr);
  return fmt::format("floating point `{}`", nlohmann::json(v).dump());
}

}  // namespace

Error Source::at(std::string_view message, std::size_t index) const {
  if (!positioned_) return Error{std::string(message)};
  return Error{with_position(message, text_, index)};
}

Error Source::about(std::string_view message, const Node& node) const {
  // Containers are pointed at where they start and scalars at where they end.
  bool container = node.kind == Kind::array || node.kind == Kind::object;
  return at(message, container ? node.begin : node.end);
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Kind::null: return "null";
    case Kind::boolean: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::number: return describe_number(node.text);
    case Kind::string: return "string " + debug_quoted(node.text);
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "value";
}

Error invalid_type(const Source& src, const Node& node, std::string_view expected) {
  return src.about(fmt::format("invalid type: {}, expected {}", describe(node), expected), node);
}

Result<bool> read_bool(const Source& src, const Node& node) {
  if (node.kind != Kind::boolean) return tl::unexpected(invalid_type(src, node, "a boolean"));
  return node.boolean;
}

Result<std::uint64_t> read_unsigned(const Source& src, const Node& node, std::uint64_t max, std::string_view type) {
  // The lexeme test comes before any parse, so "3.0" read as u16 is an invalid type (floating
  // point `3.0`), not a value out of range.
  if (node.kind != Kind::number || !is_integer_lexeme(node.text)) return tl::unexpected(invalid_type(src, node, type));
  const auto& t = node.text;
  std::uint64_t value;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  bool whole = ptr == t.data() + t.size() && ec == std::errc();
  if (!whole) {
    // Negative, or too large for 64 bits: the latter is read as a float, like any huge number.
    std::int64_t negative;
    // A lexeme that parses fully as signed is negative and is refused as an invalid value: "-3" as
    // u16 gives "invalid value: integer `-3`, expected u16".
    auto r = std::from_chars(t.data(), t.data() + t.size(), negative);
    if (r.ptr != t.data() + t.size() || r.ec != std::errc()) return tl::unexpected(invalid_type(src, node, type));
    return tl::unexpected(src.about(fmt::format("invalid value: {}, expected {}", describe(node), type), node));
  }
  // With max 65535, "70000" parses fully and is then refused here as an invalid value.
  if (value > max)
    return tl::unexpected(src.about(fmt::format("invalid value: {}, expected {}", describe(node), type), node));
  return value;
}

Result<double> read_f64(const Source& src, const Node& node) {
  if (node.kind != Kind::number) return tl::unexpected(invalid_type(src, node, "f64"));
  // Integer lexemes are accepted too, so "5" reads as 5.0.
  return std::strtod(node.text.c_str(), nullptr);
}

Result<std::string> read_string(const Source& src, const Node& node) {
  if (node.kind != Kind::string) return tl::unexpected(invalid_type(src, node, "a string"));
  return node.text;
}

Result<std::size_t> read_variant(const Source& src, const Node& node, std::span<const std::string_view> names) {
  // Returns the index of the first equal name; on a miss the message lists every name in
  // backticks, separated by commas.
  auto find = [&](const std::string& s, const Node& at) -> Result<std::size_t> {
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == s) return k;
    std::string list;
    for (auto n : names) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", n);
    return tl::unexpected(src.about(fmt::format("unknown variant `{}`, expected one of {}", s, list), at));
  };
  if (node.kind == Kind::string) return find(node.text, node);
  if (node.kind == Kind::object) {
    if (node.members.size() != 1)
      return tl::unexpected(src.about("invalid value: map, expected map with a single key", node));
    const auto& m = node.members.front();
    // An unknown key is reported against the whole object, and the key's value must be null, so
    // {"dark": null} reads but {"dark": 1} does not.
    auto index = find(m.key, node);
    if (!index) return index;
    if (m.value.kind != Kind::null) return tl::unexpected(invalid_type(src, m.value, "unit variant"));
    return index;
  }
  return tl::unexpected(invalid_type(src, node, "string or map"));
}

Result<void> read_record(const Source& src, const Node& node, const RecordShape& shape, std::span<Field> fields) {
  if (node.kind == Kind::array) {
    const auto& items = node.items;
    std::size_t n = std::min(items.size(), fields.size());
    for (std::size_t k = 0; k < n; ++k)
      if (auto r = fields[k].read(items[k]); !r) return r;
    if (items.size() > fields.size()) {
      // With positions, surplus elements are reported one byte past the start of the first one not
      // read; without positions the index is ignored and the message gives the length.
      if (src.has_positions()) return tl::unexpected(src.at("trailing characters", items[fields.size()].begin + 1));
      return tl::unexpected(src.at(fmt::format("invalid length {}, expected fewer elements in array", items.size()), 0));
    }
    // A short array is accepted unless every field is required; fields past its end keep their
    // current values.
    if (shape.all_required && items.size() < fields.size())
      return tl::unexpected(src.at(fmt::format("invalid length {}, expected {} with {} elements", items.size(),
                                               shape.name, fields.size()),
                                   node.end));
    return {};
  }
  if (node.kind != Kind::object) return tl::unexpected(invalid_type(src, node, shape.name));

  // Only keys that name a field are checked for repeats; other keys are skipped.
  std::vector<bool> seen(fields.size(), false);
  for (const auto& m : node.members) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].key != m.key) continue;
      if (seen[k]) return tl::unexpected(src.at(fmt::format("duplicate field `{}`", m.key), m.key_end));
      seen[k] = true;
      if (auto r = fields[k].read(m.value); !r) return r;
      break;
    }
  }
  // Only the first missing field in field order is reported, at the object's end.
  if (shape.all_required) {
    for (std::size_t k = 0; k < fields.size(); ++k)
      if (!seen[k]) return tl::unexpected(src.at(fmt::format("missing field `{}`", fields[k].key), node.end));
  }
  return {};
}

}  // namespace quolla::json
