// Keeping derived state current: the addresses shown, the discovery advertisement, the layout's
// positions for new devices and the world built from it.
#include "quolla-core/crypto/primitives.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/peer_saves.hpp"
#include "quolla-core/net/address.hpp"

namespace quolla::engine {

// Each local address becomes "address:port" with the engine's port. The list is compared as a
// whole, order included, so dirty is set only when the text or its order changed.
void refresh_addresses(Engine& e) {
  std::vector<std::string> now;
  for (const auto& a : net::local_addresses()) now.push_back(a.to_string() + ":" + std::to_string(e.port));
  if (now == e.addresses) return;
  e.addresses = std::move(now);
  e.dirty = true;
}

// The beacon and the network settings are rewritten from the current identity, name, port and
// settings on every call. advert_changed is notified each time, even when nothing differed.
void refresh_advertisement(Engine& e) {
  auto identity = e.identity->get();
  e.advertisement.modify([&](net::Advertisement& ad) {
    ad.beacon.id = e.own_id;
    ad.beacon.name = e.device_name();
    ad.beacon.port = e.port;
    ad.beacon.key = crypto::base64_encode(identity->public_key);
    ad.manual_peers = e.settings.network.manual_peers;
    ad.broadcast_enabled = e.settings.network.discovery;
  });
  e.advert_changed->notify();
}

// Our own box comes from the bounding box of the local screens, or falls back to 1920x1080 at the
// origin. A trusted peer whose screens give no bounding box gets no box at all. When
// place_new_devices returns false, the layout and dirty flag are left untouched and false is
// returned.
bool arrange_new_devices(Engine& e, ArrangedFor cause) {
  std::vector<DeviceBox> boxes;
  auto own = bounding_box(e.local_screens);
  boxes.push_back(own ? DeviceBox{e.own_id, own->x, own->y, own->width, own->height}
                      : DeviceBox{e.own_id, 0, 0, 1920, 1080});
  for (const auto& [id, peer] : e.trust.peers) {
    if (auto box = bounding_box(peer.screens)) boxes.push_back(DeviceBox{id, box->x, box->y, box->width, box->height});
  }
  // Placement works on a clone, so a failed placement leaves e.layout as it was.
  Layout next = clone_layout(e.layout);
  if (!place_new_devices(next, boxes)) return false;
  raise_rev(next, e.own_id);
  e.layout = std::move(next);
  e.dirty = true;
  if (cause == ArrangedFor::peer) {
    // Everyone, the sender included, lacks the places given here.
    save_layout_for_peer(e, true);
    return true;
  }
  // Placed for our own reasons: the layout is stored here and a copy goes to every peer.
  store_layout(e);
  broadcast(e, protocol::LayoutUpdate{clone_layout(e.layout)});
  return true;
}

// Our own screens always come first. A peer is added only if it has a session entry, is in trust
// and is enabled. A peer_sessions entry whose session id is missing from sessions is skipped, not
// treated as an error.
void rebuild_world(Engine& e) {
  std::vector<DeviceScreens> devices;
  devices.push_back(DeviceScreens{e.own_id, e.local_screens});
  for (const auto& [peer_id, session_id] : e.registry.peer_sessions) {
    auto peer = e.trust.peers.find(peer_id);
    auto session = e.registry.sessions.find(session_id);
    if (peer == e.trust.peers.end() || !peer->second.enabled || session == e.registry.sessions.end()) continue;
    devices.push_back(DeviceScreens{peer_id, session->second.screens});
  }
  e.world = world_offsets(e.layout.positions, devices);
}

}  // namespace quolla::engine
