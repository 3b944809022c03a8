#pragma once
// Typed reading of JSON values with messages that say what was found and what was expected.
// The same readers serve a document's text (messages end with the position) and a value parsed
// elsewhere (no position; keys cannot repeat there).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "quolla-core/json/node.hpp"
#include "quolla-core/result.hpp"

namespace quolla::json {

class Source {
 public:
  static Source text(std::string_view text) { return Source(text, true); }
  static Source value() { return Source({}, false); }

  bool has_positions() const { return positioned_; }
  // An error at a byte offset of the text.
  Error at(std::string_view message, std::size_t index) const;
  // An error about a whole value: after a scalar, before an array or object.
  Error about(std::string_view message, const Node& node) const;

 private:
  Source(std::string_view text, bool positioned) : text_(text), positioned_(positioned) {}
  std::string_view text_;
  bool positioned_;
};

// What a value is, as the messages name it: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence, map.
std::string describe(const Node& node);
Error invalid_type(const Source& src, const Node& node, std::string_view expected);

Result<bool> read_bool(const Source& src, const Node& node);
// An integer without fraction or exponent, from 0 to max; type names it ("u16", "u32", "u64").
Result<std::uint64_t> read_unsigned(const Source& src, const Node& node, std::uint64_t max, std::string_view type);
Result<double> read_f64(const Source& src, const Node& node);
Result<std::string> read_string(const Source& src, const Node& node);
// One of the names, given as that string or as an object with that single key and null.
// Returns the index of the name.
Result<std::size_t> read_variant(const Source& src, const Node& node, std::span<const std::string_view> names);

struct Field {
  std::string_view key;
  std::function<Result<void>(const Node&)> read;
};

struct RecordShape {
  std::string_view name;      // "struct General"
  bool all_required = false;  // every field must be given (object and array form)
};

// A record given as an object (keys matched exactly, others skipped, a repeated key refused) or
// as an array of its fields in order. A field that is not given keeps the value it has.
Result<void> read_record(const Source& src, const Node& node, const RecordShape& shape, std::span<Field> fields);

}  // namespace quolla::json
