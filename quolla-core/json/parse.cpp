/*
 * Parses JSON by recursive descent over a string view, with one cursor that only moves forward.
 * document reads one value and then allows only white space up to the end. Each reader advances
 * the cursor and, on error, returns a message positioned by with_position. value records each
 * value's byte range and limits nesting, counting only arrays and objects. from_value builds the
 * same Node tree from an nlohmann::json value, with every position zero.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quolla-core/json/node.hpp"
#include "quolla-core/json/position.hpp"

namespace quolla::json {
namespace {

// Single use: document runs once over the text, and the viewed text must outlive the parser.
class Parser {
 public:
  Parser(std::string_view text, int max_depth) : s_(text), max_depth_(max_depth) {}

  Result<Node> document() {
    Node root;
    if (auto r = value(root, 0); !r) return tl::unexpected(r.error());
    skip_ws();
    // Here the position points one past the first trailing byte.
    if (i_ < s_.size()) return peek_fail("trailing characters");
    return root;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  int max_depth_;

  // Errors found on the next unread byte point one past it; errors found after consuming
  // point at the consumed end, as readers of these messages expect.
  tl::unexpected<Error> fail_at(std::string_view msg, std::size_t index) const {
    return tl::unexpected(Error{with_position(msg, s_, index)});
  }
  // The clamp makes errors found at the end of the text point at its length, not past it.
  tl::unexpected<Error> peek_fail(std::string_view msg) const { return fail_at(msg, std::min(i_ + 1, s_.size())); }
  tl::unexpected<Error> fail(std::string_view msg) const { return fail_at(msg, i_); }

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  // begin is set after leading white space; end is set only on success, and a failed node may be
  // left half filled.
  Result<void> value(Node& out, int depth) {
    skip_ws();
    if (i_ >= s_.size()) return peek_fail("EOF while parsing a value");
    out.begin = i_;
    char c = s_[i_];
    Result<void> r;
    switch (c) {
      case 'n':
        r = ident("null");
        out.kind = Kind::null;
        break;
      case 't':
        r = ident("true");
        out.kind = Kind::boolean;
        out.boolean = true;
        break;
      case 'f':
        r = ident("false");
        out.kind = Kind::boolean;
        break;
      case '"':
        ++i_;
        out.kind = Kind::string;
        r = string(out.text);
        break;
      case '[':
      case '{':
        // With max_depth 128 the outermost bracket is checked at depth 0, so the 129th nested
        // array or object fails.
        if (depth >= max_depth_) return peek_fail("recursion limit exceeded");
        ++i_;
        r = c == '[' ? array(out, depth + 1) : object(out, depth + 1);
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          out.kind = Kind::number;
          r = number(out.text);
        } else {
          return peek_fail("expected value");
        }
    }
    if (!r) return r;
    out.end = i_;
    return {};
  }

  Result<void> ident(std::string_view word) {
    for (char c : word) {
      if (i_ >= s_.size()) return fail("EOF while parsing a value");
      // For "nulx" the mismatch is found at the x and reported one byte past it.
      if (s_[i_] != c) return peek_fail("expected ident");
      ++i_;
    }
    return {};
  }

  Result<void> number(std::string& lexeme) {
    std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return fail("EOF while parsing a value");
    if (s_[i_] == '0') {
      ++i_;
      // A leading zero may not be followed by a digit: "01" fails, while "0", "0.5" and "0e1"
      // pass.
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return peek_fail("invalid number");
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      return peek_fail("invalid number");
    }
    bool fractional = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      fractional = true;
      ++i_;
      if (i_ >= s_.size()) return fail("EOF while parsing a value");
      if (!(s_[i_] >= '0' && s_[i_] <= '9')) return peek_fail("invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      fractional = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size()) return fail("EOF while parsing a value");
      if (!(s_[i_] >= '0' && s_[i_] <= '9')) return peek_fail("invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    // The lexeme is the exact source text, so "1.50" stays "1.50" and is not normalised.
    lexeme.assign(s_.substr(start, i_ - start));
    // A number that no 64-bit float can hold is refused outright.
    if (fractional || lexeme.size() > 19) {
      errno = 0;
      double v = std::strtod(lexeme.c_str(), nullptr);
      if (std::isinf(v)) return fail("number out of range");
    }
    return {};
  }

  // Reads exactly four hex digits of either case, the high nibble first: "00e9" gives 0xE9.
  Result<unsigned> hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) return fail("EOF while parsing a string");
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
      else return fail("invalid escape");
    }
    return v;
  }

  // Callers pass at most 0x10FFFF, since a single escape gives at most 0xFFFF and a surrogate pair
  // at most 0x10FFFF. For 0xE9: 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
  static void put_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  // Length of a valid UTF-8 sequence starting at i_, or 0.
  std::size_t utf8_len() const {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
    unsigned char c = b(0);
    std::size_t n;
    unsigned min;
    // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 and above would exceed
    // U+10FFFF. A continuation byte as lead also returns 0.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      min = 0x10000;
    } else return 0;
    if (i_ + n > s_.size()) return 0;
    // 0x7F >> n keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    unsigned cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      if ((b(k) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b(k) & 0x3F);
    }
    // This refuses overlong forms (E0 80 80 decodes below 0x800), values past U+10FFFF (F4 90 80
    // 80) and encoded surrogates (ED A0 80).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
  }

  // Entered with i_ just past the opening quote and leaves it just past the closing one. Escapes
  // are decoded, and valid raw UTF-8 is copied unchanged.
  Result<void> string(std::string& out) {
    out.clear();
    for (;;) {
      if (i_ >= s_.size()) return fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c < 0x20) {
        // Stepping past the byte first makes the position point one past it, as peek_fail would.
        ++i_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        ++i_;
        if (i_ >= s_.size()) return fail("EOF while parsing a string");
        char e = s_[i_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            auto hi = hex4();
            if (!hi) return tl::unexpected(hi.error());
            unsigned cp = *hi;
            // A low surrogate with no high surrogate before it is refused.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
                return fail("unexpected end of hex escape");
              i_ += 2;
              auto lo = hex4();
              if (!lo) return tl::unexpected(lo.error());
              if (*lo < 0xDC00 || *lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
              // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
            }
            put_utf8(out, cp);
            break;
          }
          default: return fail("invalid escape");
        }
        continue;
      }
      if (c < 0x80) {
        out += char(c);
        ++i_;
        continue;
      }
      std::size_t n = utf8_len();
      if (n == 0) {
        // Stepping past the byte makes the error point one past it.
        ++i_;
        return fail("invalid unicode code point");
      }
      out.append(s_.substr(i_, n));
      i_ += n;
    }
  }

  Result<void> array(Node& out, int depth) {
    out.kind = Kind::array;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return {};
    }
    for (;;) {
      Node item;
      if (auto r = value(item, depth); !r) return r;
      out.items.push_back(std::move(item));
      skip_ws();
      if (i_ >= s_.size()) return peek_fail("EOF while parsing a list");
      if (s_[i_] == ']') {
        ++i_;
        return {};
      }
      if (s_[i_] != ',') return peek_fail("expected `,` or `]`");
      ++i_;
      skip_ws();
      // A comma followed by "]" is refused; the position points one past the bracket.
      if (i_ < s_.size() && s_[i_] == ']') return peek_fail("trailing comma");
    }
  }

  Result<void> object(Node& out, int depth) {
    out.kind = Kind::object;
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return {};
    }
    for (;;) {
      skip_ws();
      if (i_ >= s_.size()) return peek_fail("EOF while parsing an object");
      // The loop only comes back here after a comma, because an empty object was handled above, so
      // a "}" here follows a comma.
      if (s_[i_] != '"') return peek_fail(s_[i_] == '}' ? "trailing comma" : "key must be a string");
      ++i_;
      Member m;
      if (auto r = string(m.key); !r) return r;
      // key_end is taken before any white space after the key.
      m.key_end = i_;
      skip_ws();
      if (i_ >= s_.size()) return peek_fail("EOF while parsing an object");
      if (s_[i_] != ':') return peek_fail("expected `:`");
      ++i_;
      if (auto r = value(m.value, depth); !r) return r;
      // Members are appended in source order with duplicates kept; no key lookup is done here.
      out.members.push_back(std::move(m));
      skip_ws();
      if (i_ >= s_.size()) return peek_fail("EOF while parsing an object");
      if (s_[i_] == '}') {
        ++i_;
        return {};
      }
      if (s_[i_] != ',') return peek_fail("expected `,` or `}`");
      ++i_;
    }
  }
};

}  // namespace

std::string with_position(std::string_view message, std::string_view text, std::size_t index) {
  std::size_t line = 1, column = 0;
  for (std::size_t k = 0; k < index && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format("{} at line {} column {}", message, line, column);
}

Result<Node> parse(std::string_view text, int max_depth) { return Parser(text, max_depth).document(); }

// Numbers get nlohmann's dump text, so a source lexeme such as "1.50" comes back as "1.5". Object
// members follow nlohmann::json's iteration order, which is by key, and cannot repeat.
Node from_value(const nlohmann::json& v) {
  Node n;
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: n.kind = Kind::null; break;
    case nlohmann::json::value_t::boolean:
      n.kind = Kind::boolean;
      n.boolean = v.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      n.kind = Kind::number;
      n.text = v.dump();
      break;
    case nlohmann::json::value_t::string:
      n.kind = Kind::string;
      n.text = v.get<std::string>();
      break;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      n.kind = Kind::array;
      for (const auto& item : v) n.items.push_back(from_value(item));
      break;
    case nlohmann::json::value_t::object:
      n.kind = Kind::object;
      // key_end is 0 because there is no source text.
      for (const auto& [key, item] : v.items()) n.members.push_back(Member{key, 0, from_value(item)});
      break;
  }
  return n;
}

}  // namespace quolla::json
