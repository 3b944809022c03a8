#pragma once
// A parsed JSON value that keeps what typed readers need and common parsers drop: repeated
// keys, the exact number text and where each value stands in the source text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quolla-core/result.hpp"

namespace quolla::json {

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

struct Member;

struct Node {
  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;             // a string's content, or a number's lexeme
  std::vector<Node> items;      // array elements
  std::vector<Member> members;  // object members in source order, repeats kept
  std::size_t begin = 0;        // byte offsets of the value in the source text
  std::size_t end = 0;
};

struct Member {
  std::string key;
  std::size_t key_end = 0;  // byte offset just past the key's closing quote
  Node value;
};

// Strict RFC 8259 parsing of a whole text: only space, tab, line feed and carriage return as
// white space, nothing after the value, nesting at most max_depth deep. The error message
// carries " at line L column C".
Result<Node> parse(std::string_view text, int max_depth = 128);

// A value already parsed elsewhere (the page's arguments); it has no positions.
Node from_value(const nlohmann::json& value);

}  // namespace quolla::json
