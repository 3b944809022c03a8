#pragma once
// The most entries an Offer may list: a receiver refuses more, a sender's listing stops there,
// and the decoder keeps no more than it takes to refuse such an offer.
#include <cstddef>

namespace quolla::protocol {

inline constexpr std::size_t kMaxOfferEntries = 200'000;

}  // namespace quolla::protocol
