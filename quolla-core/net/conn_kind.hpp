#pragma once
// Why a connection exists. It travels with a connection attempt and comes back with its result,
// so that the engine can match the result to its purpose.
#include <optional>
#include <string>
#include <variant>

namespace quolla::net {

namespace conn_kind {
// Accepted by the listener; the peer opened it.
struct Incoming {
  bool operator==(const Incoming&) const = default;
};
// Outgoing to a paired peer; the answering key must belong to that device id.
struct Trusted {
  std::string peer_id;
  bool operator==(const Trusted&) const = default;
};
// Outgoing for pairing: the nearby device the user picked, or none for a typed address.
struct Pair {
  std::optional<std::string> peer_id;
  bool operator==(const Pair&) const = default;
};
}  // namespace conn_kind

using ConnKind = std::variant<conn_kind::Incoming, conn_kind::Trusted, conn_kind::Pair>;

// The variant's name with its payload, if any, in parentheses: "Incoming", "Trusted(id)",
// "Pair(id)", "Pair".
std::string to_string(const ConnKind& kind);

}  // namespace quolla::net
