/*
 * Plain value records with defaults, gathered into one AppState: this device, its peers, the
 * layout and focus, lock and pause flags, transfers, permissions, an optional pairing, warnings
 * and counters. Every enum is stored in one byte (std::uint8_t). write_app_state turns a whole
 * AppState into one string.
 */
#pragma once
// The picture of the engine that the page shows, and its JSON document. Every record owns its
// data, so a snapshot can leave the engine task.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quolla-core/config/layout.hpp"
#include "quolla-core/device.hpp"

namespace quolla::engine {

enum class PeerStatus : std::uint8_t { connected, connecting, offline, nearby };
enum class TransferDirection : std::uint8_t { send, receive };
enum class TransferState : std::uint8_t { pending, awaiting, active, done, failed, cancelled, declined };
enum class InputPermission : std::uint8_t { granted, denied, not_required };
enum class CaptureState : std::uint8_t { running, starting, failed };
enum class PairingRole : std::uint8_t { initiator, responder };
enum class PairingStage : std::uint8_t { connecting, enter_code, show_code, verifying, success, failed };

struct DeviceInfo {
  std::string id;
  std::string name;
  // Defaults to kThisOs, while PeerView and PairingView default to Os::windows until filled.
  Os os = kThisOs;
  std::string version;
  std::string fingerprint;
  std::vector<Screen> screens;
  std::vector<std::string> addresses;
};

struct PeerView {
  std::string id;
  std::string name;
  Os os = Os::windows;
  // paired defaults to false and enabled to true, so a default-constructed PeerView is enabled but
  // unpaired.
  bool paired = false;
  PeerStatus status = PeerStatus::offline;
  std::optional<std::string> address;
  std::optional<std::uint32_t> rtt_ms;
  std::vector<Screen> screens;
  std::string fingerprint;
  std::optional<std::uint64_t> last_seen;
  bool enabled = true;
  std::optional<std::string> version;
  bool controlling = false;
  // Two independent flags with opposite directions, both false by default.
  bool controlling_me = false;
};

// Where keyboard and mouse act: here, or on the peer named.
struct Focus {
  std::optional<std::string> remote_peer_id;
};

struct TransferFileView {
  std::string name;
  std::uint64_t size = 0;
};

struct TransferView {
  std::string id;
  std::string peer_id;
  std::string peer_name;
  TransferDirection direction = TransferDirection::send;
  std::string purpose;  // "files" or "clipboard"
  std::vector<TransferFileView> files;
  // Nothing here ties file_count to files.size() or total_bytes to the sum of the file sizes; each
  // is set on its own.
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t done_bytes = 0;
  double bytes_per_sec = 0;
  TransferState state = TransferState::pending;
  std::optional<std::string> error;
  std::uint64_t started_at = 0;
  // started_at is a plain number that defaults to 0, while finished_at stays empty until it is
  // set.
  std::optional<std::uint64_t> finished_at;
  std::optional<std::string> save_path;
  std::optional<std::string> current_file;
};

struct Permissions {
  InputPermission accessibility = InputPermission::not_required;
  CaptureState capture = CaptureState::starting;
  std::optional<std::string> detail;
};

struct PairingView {
  std::string peer_id;
  std::string peer_name;
  Os os = Os::windows;
  PairingRole role = PairingRole::initiator;
  PairingStage stage = PairingStage::connecting;
  std::optional<std::string> code;
  std::optional<std::string> error;
};

struct Warning {
  std::string id;
  std::string level;
  std::string title;
  std::string body;
};

struct Stats {
  std::uint32_t events_per_sec = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t uptime_secs = 0;
};

// Every vector may be empty and pairing stays empty until one is set, so a default AppState is
// already a complete snapshot.
struct AppState {
  DeviceInfo me;
  std::vector<PeerView> peers;
  Layout layout;
  Focus focus;
  bool locked = false;
  bool paused = false;
  std::vector<TransferView> transfers;
  Permissions permissions;
  std::optional<PairingView> pairing;
  std::vector<Warning> warnings;
  Stats stats;
};

// The compact JSON document of quolla://state and get_state.
std::string write_app_state(const AppState& state);

}  // namespace quolla::engine
