// What the engine's notices become for the page and the tray.
#include <gtest/gtest.h>

#include "shell/bridge/page_events.hpp"

namespace quolla::bridge {
namespace {

// controlling_me defaults to false, so only the cases that pass it describe a peer controlling
// this computer.
engine::PeerView peer(std::string id, std::string name, bool paired, engine::PeerStatus status,
                      bool controlling_me = false) {
  engine::PeerView p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.paired = paired;
  p.status = status;
  p.controlling_me = controlling_me;
  return p;
}

// The cases show the order: a controlling peer comes first, giving "Sharing paused" when paused,
// else "Controlled from" the first such peer in the list; then a focused remote peer, named if
// known, else "another computer"; then the count of connected peers, where connecting and unpaired
// nearby ones do not count.
TEST(TrayStatus, FirstRuleThatAppliesWins) {
  using S = engine::PeerStatus;
  struct Case {
    std::vector<engine::PeerView> peers;
    std::optional<std::string> focus;
    bool paused;
    std::string text;
  };
  const Case cases[] = {
      {{}, std::nullopt, false, "No computers connected"},
      {{peer("a", "Desk", true, S::connected), peer("b", "Lap", true, S::connecting),
        peer("c", "New", false, S::nearby)},
       std::nullopt,
       false,
       "Sharing with 1 computer"},
      {{peer("a", "A", true, S::connected), peer("b", "B", true, S::connected), peer("c", "C", true, S::connected)},
       std::nullopt,
       false,
       "Sharing with 3 computers"},
      {{peer("a", "Desk", true, S::connected)}, "a", true, "Keyboard & mouse on Desk"},
      {{peer("a", "Desk", true, S::connected)}, "zz", false, "Keyboard & mouse on another computer"},
      {{peer("a", "Desk", true, S::connected, true)}, std::nullopt, true, "Sharing paused"},
      {{peer("a", "One", true, S::connected, true), peer("b", "Two", true, S::connected, true)},
       std::nullopt,
       false,
       "Controlled from One"},
  };
  // Each case starts from a fresh AppState and sets only peers, focus and paused.
  for (const auto& c : cases) {
    engine::AppState s;
    s.peers = c.peers;
    s.focus.remote_peer_id = c.focus;
    s.paused = c.paused;
    EXPECT_EQ(tray_status(s), c.text);
  }
}

TEST(PageEvents, PayloadsAreCompactJsonInTheirKeyOrder) {
  // Numbers always carry a decimal point, so -2 becomes -2.0; quotes in strings are escaped; keys
  // keep their declared order, kind before title.
  EXPECT_EQ(pointer_event({"abc", 1.5, -2}), (PageEvent{"quolla://pointer", R"({"device":"abc","x":1.5,"y":-2.0})"}));
  EXPECT_EQ(toast_event({"Saved", "All \"good\"", "success"}),
            (PageEvent{"quolla://toast", R"({"kind":"success","title":"Saved","body":"All \"good\""})"}));
  EXPECT_EQ(send_request_event({"/a", "/b"}), (PageEvent{"quolla://send-request", R"({"paths":["/a","/b"]})"}));
  engine::AppState s;
  // The state event's payload is exactly the engine's own serialisation of the state.
  EXPECT_EQ(state_event(s).payload, engine::write_app_state(s));
}

TEST(PageEvents, ControllingTooltip) {
  // With a name the tooltip adds the keyboard-and-mouse phrase after a dash; without one it is the
  // bare program name.
  EXPECT_EQ(controlling_tooltip("Desk"), "Quolla — keyboard & mouse on Desk");
  EXPECT_EQ(controlling_tooltip(std::nullopt), "Quolla");
}

}  // namespace
}  // namespace quolla::bridge
