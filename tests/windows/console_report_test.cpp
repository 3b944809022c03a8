// What the headless program's console says of the snapshots, one after another: every code once
// and each new one, each pairing that failed, each offer waiting and each transfer that ended
// undone, once.
#include <gtest/gtest.h>

#include "shell/windows_engine/console_report.hpp"

namespace quolla::app {
namespace {

using namespace engine;
using Lines = std::vector<std::string>;

// One snapshot handed to the report and the lines it must answer with; an empty list means the
// report says nothing for that snapshot.
struct Step {
  AppState state;
  Lines lines;
};

// All steps go, in order, to one StateReport that keeps what it has already said, so each step's
// expected lines depend on the snapshots before it. A mismatch names the step's index.
void expect_lines(const std::vector<Step>& steps) {
  StateReport report;
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(report.lines(steps[i].state), steps[i].lines) << "step " << i;
}

// Builds a state that holds only a pairing with the peer "Linux". Code and error stay unset unless
// given, as the connecting, verifying and success stages below need.
AppState pairing(PairingRole role, PairingStage stage, std::optional<std::string> code = {},
                 std::optional<std::string> error = {}) {
  AppState s;
  PairingView view;
  view.peer_name = "Linux";
  view.role = role;
  view.stage = stage;
  view.code = std::move(code);
  view.error = std::move(error);
  s.pairing = std::move(view);
  return s;
}

TEST(StateReport, SaysEveryCodeOnceAndEachPairingThatFailed) {
  const auto responder = PairingRole::responder, initiator = PairingRole::initiator;
  // The report remembers a code only while a pairing is present. After the empty AppState, the
  // same "111 222" is said again, while the identical snapshot right after the first one says
  // nothing.
  expect_lines({
      {pairing(responder, PairingStage::show_code, "123 456"), {"Linux wants to pair: enter 123 456 on Linux."}},
      // A snapshot for anything else says nothing again.
      {pairing(responder, PairingStage::show_code, "123 456"), {}},
      {pairing(responder, PairingStage::failed, {}, "The code entered on the other computer didn't match."),
       {"Pairing with Linux failed: The code entered on the other computer didn't match."}},
      {pairing(responder, PairingStage::show_code, "654 321"), {"Linux wants to pair: enter 654 321 on Linux."}},
      // A request that replaced the last between two snapshots.
      {pairing(responder, PairingStage::show_code, "111 222"), {"Linux wants to pair: enter 111 222 on Linux."}},
      {AppState{}, {}},
      {pairing(responder, PairingStage::show_code, "111 222"), {"Linux wants to pair: enter 111 222 on Linux."}},
      {pairing(initiator, PairingStage::connecting), {}},
      {pairing(initiator, PairingStage::enter_code), {"Linux shows a code: type code and its six digits."}},
      // The code command says this one.
      {pairing(initiator, PairingStage::enter_code, {}, "Enter all six digits."), {}},
      {pairing(initiator, PairingStage::verifying), {}},
      {pairing(initiator, PairingStage::success), {}},
  });
}

// Each name becomes a file entry of size 0. The count is given apart from the names, so it can
// exceed them: the failed transfer below has two names and five files, said as "a", "b" and 3
// more.
TransferView transfer(std::string id, TransferDirection direction, TransferState state, std::vector<std::string> names,
                      std::uint64_t count, std::string purpose = "files") {
  TransferView t;
  t.id = std::move(id);
  t.peer_name = "Linux";
  t.direction = direction;
  t.purpose = std::move(purpose);
  for (auto& name : names) t.files.push_back({std::move(name), 0});
  t.file_count = count;
  t.state = state;
  return t;
}

// A state whose only content is this list of transfers.
AppState transfers(std::vector<TransferView> list) {
  AppState s;
  s.transfers = std::move(list);
  return s;
}

TEST(StateReport, SaysOnceOfEachOfferWaitingAndEachTransferEndedUndone) {
  const auto in = TransferDirection::receive, out = TransferDirection::send;
  // These three share id "1" and follow one transfer through its states. Waiting is announced,
  // taking it says nothing, and its cancellation is said once.
  auto offer = transfer("1", in, TransferState::awaiting, {"a.txt"}, 1);
  auto taking = transfer("1", in, TransferState::active, {"a.txt"}, 1);
  auto cancelled = transfer("1", in, TransferState::cancelled, {"a.txt"}, 1);
  auto failed = transfer("2", out, TransferState::failed, {"a", "b"}, 5);
  failed.error = "disk full";
  auto declined = transfer("3", out, TransferState::declined, {"x.png"}, 1, "clipboard");
  auto sent = transfer("4", out, TransferState::done, {"y"}, 1);
  // The fourth step lists the cancelled transfer again, but only the new failure and decline
  // produce lines, and the finished send none; purpose "clipboard" reads as "copied". The last
  // step shows the fallbacks when a failure carries no names and no error.
  expect_lines({
      {transfers({offer}), {"Linux wants to send you \u201ca.txt\u201d"}},
      {transfers({taking}), {}},
      {transfers({cancelled}), {"Receiving \u201ca.txt\u201d from Linux was cancelled"}},
      {transfers({cancelled, failed, declined, sent}),
       {"Sending \u201ca\u201d, \u201cb\u201d and 3 more to Linux failed: disk full",
        "Sending copied \u201cx.png\u201d to Linux was declined"}},
      {transfers({cancelled, failed, declined, sent}), {}},
      // Cleared, and one that failed without a word.
      {transfers({}), {}},
      {transfers({transfer("5", out, TransferState::failed, {}, 0)}),
       {"Sending files to Linux failed: The transfer failed"}},
  });
}

}  // namespace
}  // namespace quolla::app
