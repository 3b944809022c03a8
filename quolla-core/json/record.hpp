#pragma once
// Declarative JSON forms. A record type describes its fields once, in declaration order:
//
//   template <> struct json::Record<General> {
//     static constexpr RecordShape shape{"struct General"};
//     template <class R, class V> static void fields(R& r, V&& v) { v("deviceName", r.device_name); ... }
//   };
//
// and an enumeration its value strings in tag order (json::Enum<Theme>::names). The one reader
// and the one writer below then serve every record, in both directions and both sources.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "quolla-core/json/read.hpp"

namespace quolla::json {

template <class T> struct Record;
template <class T> struct Enum;

template <class T, class = void> struct is_record : std::false_type {};
template <class T> struct is_record<T, std::void_t<decltype(Record<T>::shape)>> : std::true_type {};
template <class T, class = void> struct is_enum : std::false_type {};
template <class T> struct is_enum<T, std::void_t<decltype(Enum<T>::names)>> : std::true_type {};

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};
template <class T> struct is_string_map : std::false_type {};
template <class T> struct is_string_map<std::map<std::string, T>> : std::true_type {};

template <class E> std::string_view enum_name(E value) { return Enum<E>::names[static_cast<std::size_t>(value)]; }

template <class T> Result<void> read(const Source& src, const Node& node, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    auto v = read_bool(src, node);
    if (!v) return tl::unexpected(v.error());
    out = *v;
  } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint64_t>) {
    constexpr std::string_view type = sizeof(T) == 2 ? "u16" : sizeof(T) == 4 ? "u32" : "u64";
    auto v = read_unsigned(src, node, std::numeric_limits<T>::max(), type);
    if (!v) return tl::unexpected(v.error());
    out = static_cast<T>(*v);
  } else if constexpr (std::is_same_v<T, double>) {
    auto v = read_f64(src, node);
    if (!v) return tl::unexpected(v.error());
    out = *v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    auto v = read_string(src, node);
    if (!v) return tl::unexpected(v.error());
    out = std::move(*v);
  } else if constexpr (is_optional<T>::value) {
    if (node.kind == Kind::null) {
      out.reset();
      return {};
    }
    typename T::value_type v{};
    if (auto r = read(src, node, v); !r) return r;
    out = std::move(v);
  } else if constexpr (is_vector<T>::value) {
    if (node.kind != Kind::array) return tl::unexpected(invalid_type(src, node, "a sequence"));
    T items;
    for (const auto& item : node.items) {
      typename T::value_type v{};
      if (auto r = read(src, item, v); !r) return r;
      items.push_back(std::move(v));
    }
    out = std::move(items);
  } else if constexpr (is_string_map<T>::value) {
    if (node.kind != Kind::object) return tl::unexpected(invalid_type(src, node, "a map"));
    T entries;
    for (const auto& m : node.members) {
      typename T::mapped_type v{};
      if (auto r = read(src, m.value, v); !r) return r;
      entries.insert_or_assign(m.key, std::move(v));  // a repeated key: the later value wins
    }
    out = std::move(entries);
  } else if constexpr (is_enum<T>::value) {
    auto index = read_variant(src, node, Enum<T>::names);
    if (!index) return tl::unexpected(index.error());
    out = static_cast<T>(*index);
  } else {
    static_assert(is_record<T>::value, "no JSON form for this type");
    // A record that is given starts from its own defaults, not its container's.
    T fresh{};
    std::vector<Field> fields;
    Record<T>::fields(fresh, [&](std::string_view key, auto& member) {
      fields.push_back(Field{key, [&src, &member](const Node& n) { return read(src, n, member); }});
    });
    if (auto r = read_record(src, node, Record<T>::shape, fields); !r) return r;
    out = std::move(fresh);
  }
  return {};
}

// Parses a whole document text into T.
template <class T> Result<T> read_text(std::string_view text) {
  auto root = parse(text);
  if (!root) return tl::unexpected(root.error());
  T out{};
  if (auto r = read(Source::text(text), *root, out); !r) return tl::unexpected(r.error());
  return out;
}

template <class T> nlohmann::ordered_json write(const T& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_unsigned_v<T>) {
    return static_cast<std::uint64_t>(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return value;
  } else if constexpr (is_optional<T>::value) {
    return value ? write(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (is_vector<T>::value) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(write(item));
    return out;
  } else if constexpr (is_string_map<T>::value) {
    auto out = nlohmann::ordered_json::object();
    for (const auto& [key, item] : value) out[key] = write(item);
    return out;
  } else if constexpr (is_enum<T>::value) {
    return std::string(enum_name(value));
  } else {
    static_assert(is_record<T>::value, "no JSON form for this type");
    auto out = nlohmann::ordered_json::object();
    Record<T>::fields(value, [&](std::string_view key, const auto& member) { out[std::string(key)] = write(member); });
    return out;
  }
}

// The stored documents' form: two spaces per level, ": " after keys, no final line feed.
std::string pretty(const nlohmann::ordered_json& value);
// The page's and the beacon's form: no white space outside strings.
std::string compact(const nlohmann::ordered_json& value);

}  // namespace quolla::json
