/*
 * Turns the engine's AppState into compact JSON text. The Enum specialisations give each engine
 * enumeration its string names, and the Record specialisations pair every view member with its
 * JSON key. write_app_state builds the top-level object by hand: it writes each view through
 * json::write and composes focus itself from an optional peer id.
 */
#include "quolla-core/engine/app_state.hpp"

#include "quolla-core/config/layout_json.hpp"
#include "quolla-core/device_json.hpp"
#include "quolla-core/json/record.hpp"

namespace quolla::json {

using namespace quolla::engine;

// Each names array has its size spelled out, so a surplus name fails to compile while a missing
// one stays an empty string_view; TransferState, for instance, must list all seven.
template <> struct Enum<PeerStatus> {
  static constexpr std::array<std::string_view, 4> names{"connected", "connecting", "offline", "nearby"};
};
template <> struct Enum<TransferDirection> {
  static constexpr std::array<std::string_view, 2> names{"send", "receive"};
};
template <> struct Enum<TransferState> {
  static constexpr std::array<std::string_view, 7> names{"pending", "awaiting",  "active",  "done",
                                                         "failed",  "cancelled", "declined"};
};
template <> struct Enum<InputPermission> {
  static constexpr std::array<std::string_view, 3> names{"granted", "denied", "notRequired"};
};
template <> struct Enum<CaptureState> {
  static constexpr std::array<std::string_view, 3> names{"running", "starting", "failed"};
};
template <> struct Enum<PairingRole> {
  static constexpr std::array<std::string_view, 2> names{"initiator", "responder"};
};
template <> struct Enum<PairingStage> {
  static constexpr std::array<std::string_view, 6> names{"connecting", "enterCode", "showCode",
                                                         "verifying",  "success",   "failed"};
};

template <> struct Record<DeviceInfo> {
  static constexpr RecordShape shape{"struct DeviceInfo"};
  // fields hands the visitor each member with its key, in this order, and a member not listed here
  // is not handed over.
  template <class R, class V> static void fields(R& r, V&& v) {
    v("id", r.id);
    v("name", r.name);
    v("os", r.os);
    v("version", r.version);
    v("fingerprint", r.fingerprint);
    v("screens", r.screens);
    v("addresses", r.addresses);
  }
};

template <> struct Record<PeerView> {
  static constexpr RecordShape shape{"struct PeerView"};
  // Keys are camelCase while members are snake_case, so renaming a member leaves the JSON
  // unchanged as long as its key string stays the same.
  template <class R, class V> static void fields(R& r, V&& v) {
    v("id", r.id);
    v("name", r.name);
    v("os", r.os);
    v("paired", r.paired);
    v("status", r.status);
    v("address", r.address);
    v("rttMs", r.rtt_ms);
    v("screens", r.screens);
    v("fingerprint", r.fingerprint);
    v("lastSeen", r.last_seen);
    v("enabled", r.enabled);
    v("version", r.version);
    v("controlling", r.controlling);
    v("controllingMe", r.controlling_me);
  }
};

template <> struct Record<TransferFileView> {
  static constexpr RecordShape shape{"struct TransferFile"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("name", r.name);
    v("size", r.size);
  }
};

template <> struct Record<TransferView> {
  static constexpr RecordShape shape{"struct TransferView"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("id", r.id);
    v("peerId", r.peer_id);
    v("peerName", r.peer_name);
    v("direction", r.direction);
    v("purpose", r.purpose);
    v("files", r.files);
    v("fileCount", r.file_count);
    v("totalBytes", r.total_bytes);
    v("doneBytes", r.done_bytes);
    v("bytesPerSec", r.bytes_per_sec);
    v("state", r.state);
    v("error", r.error);
    v("startedAt", r.started_at);
    v("finishedAt", r.finished_at);
    v("savePath", r.save_path);
    v("currentFile", r.current_file);
  }
};

template <> struct Record<Permissions> {
  static constexpr RecordShape shape{"struct Permissions"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("accessibility", r.accessibility);
    v("capture", r.capture);
    v("detail", r.detail);
  }
};

template <> struct Record<PairingView> {
  static constexpr RecordShape shape{"struct PairingView"};
  // The member os goes out under "peerOs", unlike the plain "os" key of DeviceInfo and PeerView.
  template <class R, class V> static void fields(R& r, V&& v) {
    v("peerId", r.peer_id);
    v("peerName", r.peer_name);
    v("peerOs", r.os);
    v("role", r.role);
    v("stage", r.stage);
    v("code", r.code);
    v("error", r.error);
  }
};

template <> struct Record<Warning> {
  static constexpr RecordShape shape{"struct Warning"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("id", r.id);
    v("level", r.level);
    v("title", r.title);
    v("body", r.body);
  }
};

template <> struct Record<Stats> {
  static constexpr RecordShape shape{"struct Stats"};
  template <class R, class V> static void fields(R& r, V&& v) {
    v("eventsPerSec", r.events_per_sec);
    v("bytesSent", r.bytes_sent);
    v("bytesReceived", r.bytes_received);
    v("uptimeSecs", r.uptime_secs);
  }
};

}  // namespace quolla::json

namespace quolla::engine {

std::string write_app_state(const AppState& s) {
  // ordered_json keeps insertion order, so the keys appear in the order they are assigned below.
  auto doc = nlohmann::ordered_json::object();
  doc["me"] = json::write(s.me);
  doc["peers"] = json::write(s.peers);
  doc["layout"] = json::write(s.layout);
  auto focus = nlohmann::ordered_json::object();
  // Without remote_peer_id, focus is {"kind":"local"} with no peerId key; with one, such as "abc",
  // it is {"kind":"remote","peerId":"abc"}.
  focus["kind"] = s.focus.remote_peer_id ? "remote" : "local";
  if (s.focus.remote_peer_id) focus["peerId"] = *s.focus.remote_peer_id;
  doc["focus"] = std::move(focus);
  doc["locked"] = s.locked;
  doc["paused"] = s.paused;
  doc["transfers"] = json::write(s.transfers);
  doc["permissions"] = json::write(s.permissions);
  doc["pairing"] = json::write(s.pairing);
  doc["warnings"] = json::write(s.warnings);
  doc["stats"] = json::write(s.stats);
  return json::compact(doc);
}

}  // namespace quolla::engine
