#include "shell/windows_engine/console_report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quolla-core/overloaded.hpp"
#include "shell/windows_engine/console_output.hpp"

namespace quolla::app {
namespace {

using engine::PairingStage;
using engine::PairingView;
using engine::TransferState;
using engine::TransferView;

std::optional<std::string> pairing_line(const std::optional<PairingView>& before, const PairingView& now) {
  if (before && before->stage == now.stage && before->code == now.code && before->error == now.error)
    return std::nullopt;
  const auto& name = now.peer_name;
  switch (now.stage) {
    // Every code, not only the ones the desktop is told of: each request brings a new one.
    case PairingStage::show_code:
      if (!now.code) return std::nullopt;
      return fmt::format("{} wants to pair: enter {} on {}.", name, *now.code, name);
    case PairingStage::enter_code:
      // A code that isn't six digits is the code command's to answer.
      if (before && before->stage == PairingStage::enter_code) return std::nullopt;
      return fmt::format("{} shows a code: type code and its six digits.", name);
    case PairingStage::failed:
      return fmt::format("Pairing with {} failed{}{}", name, now.error ? ": " : ".", now.error.value_or(""));
    case PairingStage::connecting:
    case PairingStage::verifying:
    case PairingStage::success: return std::nullopt;
  }
  return std::nullopt;
}

// Its first two files by name and how many more, as the page names a transfer.
std::string transfer_title(const TransferView& t) {
  std::string names;
  for (std::size_t i = 0; i < t.files.size() && i < 2; ++i)
    names += fmt::format("{}\u201c{}\u201d", i ? ", " : "", t.files[i].name);
  if (names.empty()) names = t.file_count == 1 ? "1 file" : "files";
  else if (t.file_count > std::min<std::size_t>(t.files.size(), 2))
    names += fmt::format(" and {} more", t.file_count - std::min<std::size_t>(t.files.size(), 2));
  return t.purpose == "clipboard" ? "copied " + names : names;
}

std::optional<std::string> transfer_line(const TransferView& t) {
  const bool sending = t.direction == engine::TransferDirection::send;
  const auto title = transfer_title(t);
  const auto what = sending ? fmt::format("Sending {} to {}", title, t.peer_name)
                            : fmt::format("Receiving {} from {}", title, t.peer_name);
  switch (t.state) {
    case TransferState::awaiting:
      if (sending) return std::nullopt;
      return fmt::format("{} wants to send you {}", t.peer_name, title);
    case TransferState::failed: return fmt::format("{} failed: {}", what, t.error.value_or("The transfer failed"));
    case TransferState::cancelled: return what + " was cancelled";
    case TransferState::declined: return what + " was declined";
    // Those sent and received are the toasts' to tell.
    case TransferState::pending:
    case TransferState::active:
    case TransferState::done: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> StateReport::lines(const engine::AppState& state) {
  std::vector<std::string> out;
  if (state.pairing) {
    if (auto line = pairing_line(pairing_, *state.pairing)) out.push_back(std::move(*line));
  }
  pairing_ = state.pairing;

  std::map<std::string, TransferState> now;
  for (const auto& t : state.transfers) {
    now.emplace(t.id, t.state);
    if (auto before = transfers_.find(t.id); before != transfers_.end() && before->second == t.state) continue;
    if (auto line = transfer_line(t)) out.push_back(std::move(*line));
  }
  transfers_ = std::move(now);
  return out;
}

asio::awaitable<void> print_notices(net::Receiver<engine::UiEvent> events) {
  StateReport report;
  while (auto event = co_await events.receive()) {
    std::visit(Overloaded{
                   [&](const engine::ui::State& s) {
                     for (const auto& line : report.lines(*s.state)) print_line(stdout, line);
                   },
                   [](const engine::ui::Toast& t) {
                     print_line(stdout, t.body.empty() ? t.title : t.title + ": " + t.body);
                   },
                   // The desktop's notifications say again, paced and only when the user lets them,
                   // what the snapshots and toasts tell here; the rest is the page's and the
                   // desktop's alone.
                   Ignore<engine::ui::Notify, engine::ui::Pointer, engine::ui::ShowWindow, engine::ui::Reveal,
                          engine::ui::Controlling>{},
               },
               *event);
  }
}

}  // namespace quolla::app
