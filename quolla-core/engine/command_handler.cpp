/*
 * Carries out each command from the page on the engine. handle_command dispatches by the variant's
 * type, and the larger commands have helpers above it. Most helpers change engine state, store
 * what changed, tell peers where needed and set e.dirty. Commands with reply_to are answered
 * through try_send, and its result is ignored.
 */
#include <cmath>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include "quolla-core/config/data_dir.hpp"
#include "quolla-core/engine/engine.hpp"
#include "quolla-core/engine/input/input.hpp"
#include "quolla-core/engine/notices.hpp"
#include "quolla-core/engine/pairing_flow.hpp"
#include "quolla-core/engine/transfers.hpp"
#include "quolla-core/net/address.hpp"
#include "quolla-core/overloaded.hpp"
#include "quolla-core/text.hpp"

namespace quolla::engine {
namespace {

void set_settings(Engine& e, cmd::SetSettings& c) {
  // The settings are sanitized before the exchange, so storage and every comparison below see only
  // sanitized values.
  config::Settings next = std::move(*c.settings);
  config::sanitize_settings(next);
  config::Settings previous = std::exchange(e.settings, std::move(next));
  const auto& now = e.settings;

  // Storing comes first. Its result travels in the reply, so a failed save is still reported with
  // the settings that were applied.
  auto saved = store_settings(e);
  if (now.hotkeys != previous.hotkeys) apply_hotkeys(e);
  if (now.general.device_name != previous.general.device_name) broadcast(e, protocol::Rename{e.device_name()});
  // A new port is not applied here; the only effect is a notice.
  if (now.network.port != previous.network.port)
    e.network_notice = "Restart Quolla to start using the new network port.";
  refresh_advertisement(e);
  // Turning switching off or being paused brings control back to this computer.
  if (!now.switching.enabled || e.input.paused) bring_control_home(e);
  e.dirty = true;
  (void)c.reply_to.try_send(StoredSettings{config::clone_settings(now), std::move(saved)});
}

void set_peer_enabled(Engine& e, const cmd::SetPeerEnabled& c) {
  auto peer = e.trust.peers.find(c.peer_id);
  // An unknown peer id is ignored, and nothing is stored.
  if (peer == e.trust.peers.end()) return;
  peer->second.enabled = c.enabled;
  store_trust(e);
  if (c.enabled) {
    e.registry.last_attempts.erase(c.peer_id);
  } else {
    // A peer with a session has it dropped; one without goes through peer_gone.
    if (auto p = e.registry.peer_sessions.find(c.peer_id); p != e.registry.peer_sessions.end())
      drop_session(e, p->second);
    else peer_gone(e, c.peer_id);
  }
  e.dirty = true;
}

void set_layout(Engine& e, const cmd::SetLayout& c) {
  Layout next = clone_layout(e.layout);
  for (const auto& [id, pos] : c.positions) {
    // A position is skipped when it is not finite or its id is neither this device nor a trusted
    // peer. (12.4, -3.5) becomes (12, -4).
    if (!is_finite_pos(pos) || (id != e.own_id && !e.trust.peers.contains(id))) continue;
    next.positions[id] = Pos{std::round(pos.x), std::round(pos.y)};  // halves away from zero
  }
  // The revision is raised once after all positions, before storing, broadcasting and rebuilding.
  raise_rev(next, e.own_id);
  e.layout = std::move(next);
  store_layout(e);
  broadcast(e, protocol::LayoutUpdate{clone_layout(e.layout)});
  rebuild_world(e);
  e.dirty = true;
}

void request_permissions(Engine& e) {
  e.platform->request_permissions();
  (void)e.platform->start_hooks(e.hook_shared);
  e.dirty = true;
}

void connect_address(Engine& e, const cmd::ConnectAddress& c) {
  std::string address(text::trim(c.address));
  // An address that is only whitespace trims to empty and is ignored.
  if (address.empty()) return;
  PairingState p;
  p.role = PairingRole::initiator;
  p.stage = PairingStage::connecting;
  p.peer_name = address;
  p.started_at = e.clock->now();
  // The pairing shows as connecting before the resolve is spawned, so the page has something to
  // show during the lookup.
  e.pairing.current = std::move(p);
  e.dirty = true;
  asio::co_spawn(e.executor,
                 net::resolve_manual_peer(address, e.settings.network.port, e.blocking, e.out.engine_events),
                 asio::detached);
}

void regenerate_identity(Engine& e) {
  auto fresh = generate_keypair();
  // The new identity is saved before anything is cleared. If generation or saving fails, a toast
  // is posted and every session, peer and layout entry stays as it was.
  if (fresh) {
    if (auto saved = save_identity(*fresh, config::identity_path(e.data_dir)); !saved)
      fresh = tl::unexpected(saved.error());
  }
  if (!fresh) return post_toast(e, "error", "Couldn't create a new identity", fresh.error().message);

  bring_control_home(e);
  clear_remote_controller(e);
  e.input.controller.reset();
  // Every session ends with the old identity, and every transfer with its session.
  fail_all_transfers(e);
  e.registry.sessions.clear();
  e.registry.peer_sessions.clear();
  e.registry.moving.clear();
  e.confirmations.held.clear();
  e.pairing.current.reset();
  e.trust.peers.clear();
  store_trust(e);

  // This device's layout position moves from the old id to the new one. extract gives an empty
  // node when the old id had none, and then nothing moves.
  const std::string old_id = std::exchange(e.own_id, device_id(fresh->public_key));
  e.identity->set(std::make_shared<const StoredIdentity>(std::move(*fresh)));
  if (auto pos = e.layout.positions.extract(old_id)) {
    pos.key() = e.own_id;
    e.layout.positions.insert(std::move(pos));
  }
  raise_rev(e.layout, e.own_id);
  store_layout(e);
  rebuild_world(e);
  refresh_advertisement(e);
  post_toast(e, "success", "New identity created", "Pair your other computers again to keep using them.");
  e.dirty = true;
}

EnginePaths paths(const Engine& e) { return EnginePaths{save_dir(e), config::logs_dir(e.data_dir), e.port}; }

}  // namespace

void handle_command(Engine& e, EngineCommand command) {
  std::visit(Overloaded{
                 [&](cmd::GetState& c) { (void)c.reply_to.try_send(build_state(e)); },
                 [&](cmd::GetSettings& c) { (void)c.reply_to.try_send(config::clone_settings(e.settings)); },
                 [&](cmd::SetSettings& c) { set_settings(e, c); },
                 [&](cmd::Paths& c) { (void)c.reply_to.try_send(paths(e)); },
                 [&](cmd::PairStart& c) { pair_start(e, c.peer_id); },
                 [&](cmd::PairSubmit& c) {
                   // The submitted code is wiped right after pair_submit uses it, so the command
                   // no longer holds it.
                   pair_submit(e, c.code);
                   crypto::wipe(c.code);
                 },
                 [&](cmd::PairCancel&) { pair_cancel(e); },
                 [&](cmd::Unpair& c) { forget_peer(e, c.peer_id, true); },
                 [&](cmd::SetPeerEnabled& c) { set_peer_enabled(e, c); },
                 [&](cmd::SetLayout& c) { set_layout(e, c); },
                 [&](cmd::RequestPermissions&) { request_permissions(e); },
                 [&](cmd::OpenPermissionSettings&) { e.platform->open_permission_settings(); },
                 [&](cmd::ConnectAddress& c) { connect_address(e, c); },
                 [&](cmd::RegenerateIdentity&) { regenerate_identity(e); },
                 // The loop ends on Shutdown before it gets here.
                 Ignore<cmd::Shutdown>{},
                 [&](cmd::ToggleLock&) { hotkey_action(e, platform::HotkeyAction::lock_to_screen); },
                 [&](cmd::TogglePause&) { hotkey_action(e, platform::HotkeyAction::pause_sharing); },
                 [&](cmd::SendFiles& c) { send_transfer(e, c.peer_id, c.paths, TransferKind::files); },
                 [&](cmd::CancelTransfer& c) { cancel_transfer(e, c.id); },
                 [&](cmd::AnswerTransfer& c) { answer_transfer(e, c.id, c.accept); },
                 [&](cmd::ClearTransfers&) { clear_transfers(e); },
             },
             command);
}

}  // namespace quolla::engine
