// The table of the page's commands: what each takes, where it runs, and the plain forwards that
// hand one command to the engine and answer null at once.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quolla-core/config/layout_json.hpp"
#include "shell/bridge/commands.hpp"

namespace quolla::bridge {
namespace {

using namespace engine;

// Builds the engine command Cmd from the arguments under these keys, read as Args and taken left
// to right, and queues it without waiting. The first argument that does not read is the answer,
// and nothing is sent.
template <class Cmd, class... Args, class... Keys> Answer forward(const Invocation& inv, Keys... keys) {
  static_assert(sizeof...(Args) == sizeof...(Keys));
  std::optional<Error> failed;
  [[maybe_unused]] auto take = [&]<class T>(std::string_view key) -> T {
    if (failed) return T{};
    auto value = inv.arg<T>(key);
    if (!value) {
      failed = value.error();
      return T{};
    }
    return std::move(*value);
  };
  Cmd command{take.template operator()<Args>(keys)...};  // a braced list is evaluated in order
  if (failed) return Answer::error(failed->message);
  inv.ctx->engine.send_command(std::move(command));
  return Answer::null();
}

using Text = std::string;
using Paths = std::vector<std::string>;
using Positions = std::map<std::string, Pos>;

constexpr Command kCommands[] = {
    {.name = "get_state", .task = get_state},
    {.name = "get_settings", .task = get_settings},
    {.name = "set_settings", .task = set_settings},
    {.name = "get_app_info", .task = get_app_info},
    {.name = "open_save_dir", .task = open_save_dir},
    {.name = "quit_app", .takes_ctx = false, .task = quit_app},
    {.name = "key_table", .takes_ctx = false, .in_place = key_table},
    {.name = "take_send_request", .in_place = take_send_request},
    {.name = "open_logs", .in_place = open_logs},
    {.name = "reveal_path", .task = reveal_path},
    {.name = "pair_start", .in_place = [](const Invocation& i) { return forward<cmd::PairStart, Text>(i, "peerId"); }},
    {.name = "pair_submit", .in_place = [](const Invocation& i) { return forward<cmd::PairSubmit, Text>(i, "code"); }},
    {.name = "pair_cancel", .in_place = [](const Invocation& i) { return forward<cmd::PairCancel>(i); }},
    {.name = "unpair", .in_place = [](const Invocation& i) { return forward<cmd::Unpair, Text>(i, "peerId"); }},
    {.name = "set_peer_enabled",
     .in_place = [](const Invocation& i) { return forward<cmd::SetPeerEnabled, Text, bool>(i, "peerId", "enabled"); }},
    {.name = "set_layout",
     .in_place = [](const Invocation& i) { return forward<cmd::SetLayout, Positions>(i, "positions"); }},
    {.name = "send_files",
     .in_place = [](const Invocation& i) { return forward<cmd::SendFiles, Text, Paths>(i, "peerId", "paths"); }},
    {.name = "cancel_transfer",
     .in_place = [](const Invocation& i) { return forward<cmd::CancelTransfer, Text>(i, "id"); }},
    {.name = "answer_transfer",
     .in_place = [](const Invocation& i) { return forward<cmd::AnswerTransfer, Text, bool>(i, "id", "accept"); }},
    {.name = "clear_transfers", .in_place = [](const Invocation& i) { return forward<cmd::ClearTransfers>(i); }},
    {.name = "toggle_lock", .in_place = [](const Invocation& i) { return forward<cmd::ToggleLock>(i); }},
    {.name = "toggle_pause", .in_place = [](const Invocation& i) { return forward<cmd::TogglePause>(i); }},
    {.name = "request_permissions", .in_place = [](const Invocation& i) { return forward<cmd::RequestPermissions>(i); }},
    {.name = "open_permission_settings",
     .in_place = [](const Invocation& i) { return forward<cmd::OpenPermissionSettings>(i); }},
    {.name = "connect_address",
     .in_place = [](const Invocation& i) { return forward<cmd::ConnectAddress, Text>(i, "address"); }},
    {.name = "regenerate_identity", .in_place = [](const Invocation& i) { return forward<cmd::RegenerateIdentity>(i); }},
};
static_assert(std::size(kCommands) == 26);

}  // namespace

std::span<const Command> page_commands() { return kCommands; }

}  // namespace quolla::bridge
