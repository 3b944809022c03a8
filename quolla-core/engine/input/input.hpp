#pragma once
// Input sharing on the engine task: the edge test and switching, forwarding what the hooks report
// to the driven peer, injecting what a driving peer sends, the hotkeys, and ending control so that
// no key or button stays down anywhere.
#include <cstdint>
#include <optional>
#include <string>

#include "quolla-core/async/clock.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/net/protocol.hpp"
#include "quolla-core/platform/platform.hpp"
#include "quolla-core/world.hpp"

namespace quolla::engine {

struct Engine;

// Edge test and switching (edge.cpp, switching.cpp).
// A local pointer motion, or the tick's re-check with no motion: may switch to a neighbour.
void edge_test(Engine& e, double x, double y, double dx, double dy);
// The timing and modifier rule of a switch across `direction`; true when it may happen now.
bool switch_gate(Engine& e, EdgeDirection direction, bool dragging);
// When the tick must test the edge again for a pointer resting against it: once the dwell has
// passed (and in every slot after, while other gates hold it back); none when no dwell runs.
std::optional<net::Clock::TimePoint> edge_recheck_due(const Engine& e);
// A peer with a current session that is paired and enabled.
bool peer_switchable(const Engine& e, const std::string& peer_id);
// Whether (x, y) on `screen` lies in a corner where crossing `direction` is switched off.
bool in_dead_corner(const config::Switching& s, const Rect& screen, EdgeDirection direction, double x, double y);
// Hands keyboard and mouse to the peer, its pointer at (x, y) of its desktop.
void switch_to_peer(Engine& e, const std::string& peer_id, double x, double y);
// Control of the driven peer is over here, without a word to it: the hooks stop swallowing and
// the cursor shows at (x, y).
void end_forwarding(Engine& e, double x, double y);
// Takes keyboard and mouse back from a driven peer (telling it) and shows the cursor at (x, y).
void bring_cursor_home(Engine& e, double x, double y);
// bring_cursor_home at the return point, when a peer is driven.
void bring_control_home(Engine& e);
// A peer went away: control of it comes home, control by it ends with its keys released.
void release_control(Engine& e, const std::string& peer_id);
// A peer moved to another session: a driven peer is entered again there; control by it ends with
// its keys released until it enters again.
void move_control(Engine& e, const std::string& peer_id);
// Where the local cursor reappears: near where it left, else the primary screen's centre.
Point return_point(const Engine& e);

// Forwarding (forwarding.cpp).
void handle_hook_event(Engine& e, platform::HookEvent event);
void publish_pointer(Engine& e, const std::string& device, double x, double y);

// Remote control (remote_control.cpp).
// Input messages from a bound peer.
void handle_peer_input(Engine& e, const std::string& sender, const protocol::Enter& m);
void handle_peer_input(Engine& e, const std::string& sender, const protocol::Leave& m);
void handle_peer_input(Engine& e, const std::string& sender, const protocol::TakeBack& m);
void handle_peer_input(Engine& e, const std::string& sender, const protocol::PointerTo& m);
void handle_peer_input(Engine& e, const std::string& sender, const protocol::PointerBy& m);
void handle_peer_input(Engine& e, const std::string& sender, const protocol::Button& m);
void handle_peer_input(Engine& e, const std::string& sender, const protocol::Wheel& m);
void handle_peer_input(Engine& e, const std::string& sender, const protocol::Key& m);
// Releases every key and button injected for the driving peer.
void clear_remote_controller(Engine& e);
// The local user takes this computer back from its driving peer.
void take_control_back(Engine& e);
config::ModifierMap modifier_map_for(const Engine& e, const std::string& peer_id);

// Hotkeys; the lock and pause commands run the same actions (hotkeys.cpp).
void hotkey_action(Engine& e, platform::HotkeyAction action);
void apply_hotkeys(Engine& e);

// Gives input back before the engine stops: control comes home, the driving peer's keys are
// released, the cursor is shown.
void reset_input(Engine& e);

}  // namespace quolla::engine
