#pragma once
// Which of many places to free when a newcomer needs one: a place of the address that holds most,
// so that however many places some addresses take, another address still gets in.
#include <iterator>
#include <map>

#include <asio/ip/address.hpp>

namespace quolla::net {

// Of places listed oldest first, the oldest place of the address that holds most; of addresses
// that hold equally many, the one whose oldest place is oldest. `last` when there are none.
template <class It, class SourceOf> It oldest_of_largest_share(It first, It last, SourceOf source_of) {
  std::map<asio::ip::address, std::size_t> held;
  for (auto it = first; it != last; ++it) ++held[source_of(*it)];
  It chosen = last;
  std::size_t most = 0;
  for (auto it = first; it != last; ++it) {
    if (auto n = held[source_of(*it)]; n > most) {
      most = n;
      chosen = it;
    }
  }
  return chosen;
}

}  // namespace quolla::net
