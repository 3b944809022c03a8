#pragma once
// What the shell asks of the engine. Five commands carry a one-shot reply; the others show their
// effect through the next snapshot or a toast.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "quolla-core/async/channel.hpp"
#include "quolla-core/config/layout.hpp"
#include "quolla-core/config/settings.hpp"
#include "quolla-core/engine/app_state.hpp"

namespace quolla::engine {

// The sending end of a one-shot reply. Dropped without a value, it tells the requester that no
// answer will come: the engine has gone.
template <class T> using ReplyTo = net::BoundedSender<T>;

struct EnginePaths {
  std::filesystem::path save_folder;
  std::filesystem::path log_folder;
  std::uint16_t port = 0;
};

struct Acknowledged {};

// The settings as the engine holds them after SetSettings, and whether they reached the disk.
struct StoredSettings {
  config::Settings settings;
  Result<> saved;
};

namespace cmd {
struct GetState {
  ReplyTo<AppState> reply_to;
};
struct GetSettings {
  ReplyTo<config::Settings> reply_to;
};
struct SetSettings {
  std::unique_ptr<config::Settings> settings;
  ReplyTo<StoredSettings> reply_to;
};
struct Paths {
  ReplyTo<EnginePaths> reply_to;
};
struct PairStart {
  std::string peer_id;
};
struct PairSubmit {
  std::string code;
};
struct PairCancel {};
struct Unpair {
  std::string peer_id;
};
struct SetPeerEnabled {
  std::string peer_id;
  bool enabled = true;
};
struct SetLayout {
  std::map<std::string, Pos> positions;
};
struct SendFiles {
  std::string peer_id;
  std::vector<std::string> paths;
};
struct CancelTransfer {
  std::string id;
};
struct AnswerTransfer {
  std::string id;
  bool accept = false;
};
struct ClearTransfers {};
struct ToggleLock {};
struct TogglePause {};
struct RequestPermissions {};
struct OpenPermissionSettings {};
struct ConnectAddress {
  std::string address;
};
struct RegenerateIdentity {};
struct Shutdown {
  ReplyTo<Acknowledged> reply_to;
};
}  // namespace cmd

using EngineCommand =
    std::variant<cmd::GetState, cmd::GetSettings, cmd::SetSettings, cmd::Paths, cmd::PairStart, cmd::PairSubmit,
                 cmd::PairCancel, cmd::Unpair, cmd::SetPeerEnabled, cmd::SetLayout, cmd::SendFiles, cmd::CancelTransfer,
                 cmd::AnswerTransfer, cmd::ClearTransfers, cmd::ToggleLock, cmd::TogglePause, cmd::RequestPermissions,
                 cmd::OpenPermissionSettings, cmd::ConnectAddress, cmd::RegenerateIdentity, cmd::Shutdown>;

}  // namespace quolla::engine
