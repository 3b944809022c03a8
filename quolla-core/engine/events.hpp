#pragma once
// What the engine's own tasks and callbacks report back to it.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "quolla-core/clipboard/backend.hpp"
#include "quolla-core/engine/copies_state.hpp"
#include "quolla-core/files/manifest.hpp"
#include "quolla-core/files/offer.hpp"

#include "quolla-core/net/address.hpp"
#include "quolla-core/net/conn_event.hpp"
#include "quolla-core/net/connection.hpp"
#include "quolla-core/net/discovery.hpp"

namespace quolla::engine {

namespace event {
using Connected = net::Connected;
using ConnectFailed = net::ConnectFailed;
using Resolved = net::Resolved;
// A beacon heard on the local network, with the datagram's source.
struct DeviceSeen {
  std::unique_ptr<net::SeenBeacon> seen;
};
// The clipboard watcher noticed a change.
struct ClipboardChanged {};
// What a clipboard read found; nothing for an empty or unavailable clipboard.
struct ClipboardRead {
  std::optional<clipboard::ClipSnapshot> snapshot;
};
// The clipboard writer finished the write of received content number `seq`: the hash of the
// image it wrote, or why it failed.
struct ClipboardApplied {
  std::uint64_t seq = 0;
  Result<std::optional<std::uint64_t>> result;
};
// The entries of an outgoing transfer, walked on a blocking thread, or why they could not be.
struct Manifest {
  std::uint64_t transfer_id = 0;
  Result<files::FileManifest> manifest;
};
// A peer's offer, read on a blocking thread, with what the reading found.
struct OfferRead {
  std::string peer_id;
  std::uint64_t session_id = 0;  // the peer's session it came on
  protocol::Offer offer;
  files::OfferReading reading;
};
// Which received copies (by name) the clipboard content with this seq names, found on a blocking
// thread.
struct CopiesNamed {
  std::uint64_t seq = 0;
  std::set<std::string> names;
};
// The copies that earlier runs left and the clipboard still named when it was read at start
// (while the content with this seq was current), held in use; the rest were removed. Found on a
// blocking thread.
struct EarlierCopies {
  std::uint64_t seq = 0;
  std::vector<ReceivedCopy> copies;
};
}  // namespace event

using EngineEvent = std::variant<event::Connected, event::ConnectFailed, event::Resolved, event::DeviceSeen,
                                 event::ClipboardChanged, event::ClipboardRead, event::ClipboardApplied,
                                 event::Manifest, event::OfferRead, event::CopiesNamed, event::EarlierCopies>;

}  // namespace quolla::engine
