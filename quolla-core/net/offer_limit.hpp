#pragma once
// The most an Offer may list: a receiver refuses more, a sender's listing stops there, and the
// decoder keeps no more than it takes to refuse such an offer.
#include <cstddef>

namespace quolla::protocol {

inline constexpr std::size_t kMaxOfferEntries = 200'000;
// The bytes of all entries' names together.
inline constexpr std::size_t kMaxOfferNameBytes = 16 << 20;

}  // namespace quolla::protocol
