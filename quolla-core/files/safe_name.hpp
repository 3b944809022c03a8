#pragma once
// Whether a name offered by another computer may be used here, and what it becomes.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quolla-core/net/protocol.hpp"
#include "quolla-core/result.hpp"

namespace quolla::files {

// A name keeps at most this many characters,
inline constexpr std::size_t kMaxNameChars = 200;
// and at most this many bytes, cut between characters: the system's limit of 255, less room for
// the partial-file suffix and the largest " (n)" a conflicting name can be given.
inline constexpr std::size_t kMaxNameBytes = 255 - 11 - 13;

// The double quote and < > : / \ | ? *.
bool is_forbidden_char(char32_t c);
// One piece of a name made safe on every system, or none when nothing usable is left.
std::optional<std::string> sanitize_name(std::string_view piece);
// The next piece of an offered "/" or "\" separated name from start on, skipping empty pieces
// and "."; none at the end. Start moves past it.
std::optional<std::string_view> next_piece(std::string_view name, std::size_t& start);
// An offered "/" or "\" separated name as plain relative components, or none when it is unsafe
// (it climbs with "..", is empty, or holds a piece that sanitize_name refuses).
std::optional<std::filesystem::path> safe_relative_name(std::string_view name);
// The same components as text, joined by separator, in time linear in the name's length; depth,
// when given, receives their number.
std::optional<std::string> clean_relative_name(std::string_view name, char separator, std::size_t* depth = nullptr);
// "unsafe path in transfer: {path}", with the name as received.
Error unsafe_path_error(const protocol::OfferFile& file);

}  // namespace quolla::files
