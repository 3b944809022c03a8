#pragma once
// Text a peer sends, as this computer keeps it from where it comes in: one line (text::one_line),
// so the page, the console, notifications, stored documents and the log never meet a line break
// or an escape sequence of the peer's choosing, cut to a length a real computer stays under.
#include <cstddef>
#include <string>
#include <string_view>

#include "quolla-core/text.hpp"

namespace quolla::engine {

// Device names, program versions, screens' ids and names, in characters.
inline constexpr std::size_t kMaxPeerNameChars = 64;
// Why a pairing or a transfer ended, in characters.
inline constexpr std::size_t kMaxPeerReasonChars = 200;

inline std::string peer_name_text(std::string_view s) { return text::one_line(s, kMaxPeerNameChars); }
inline std::string peer_reason_text(std::string_view s) { return text::one_line(s, kMaxPeerReasonChars); }

}  // namespace quolla::engine
