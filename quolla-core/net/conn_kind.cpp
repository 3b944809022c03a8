/*
 * Renders a connection kind as text by visiting the variant with one overload per alternative.
 */
#include "quolla-core/net/conn_kind.hpp"

namespace quolla::net {

std::string to_string(const ConnKind& kind) {
  struct Text {
    std::string operator()(const conn_kind::Incoming&) const { return "Incoming"; }
    std::string operator()(const conn_kind::Trusted& t) const { return "Trusted(" + t.peer_id + ")"; }
    // An absent peer id, as for a typed address, gives plain "Pair" without parentheses.
    std::string operator()(const conn_kind::Pair& p) const { return p.peer_id ? "Pair(" + *p.peer_id + ")" : "Pair"; }
  };
  return std::visit(Text{}, kind);
}

}  // namespace quolla::net
