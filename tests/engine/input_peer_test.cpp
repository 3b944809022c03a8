// What a driven engine does with the input a controlling peer sends, played by the test over a
// real session: values are checked before use and nothing the peer did not press is released.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/raw_peer.hpp"
#include "support/engine_row.hpp"

namespace quolla::engine {
namespace {

using platform::InjectEvent;
using test::injected;
using Injected = std::vector<InjectEvent>;
namespace inject = platform::inject;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An engine with one screen, driven by computers the test plays.
struct Driven {
  test::EngineFixture engine;
  test::RawPeer peer;
  test::RawPeer other;

  Driven() {
    engine.allow_discovery = false;
    engine.platform->set_screens({test::screen(1920, 1080)});
    engine.trust(peer.public_key(), "Gamma", std::nullopt);
    engine.trust(other.public_key(), "Delta", std::nullopt);
    EXPECT_TRUE(engine.start());
    for (auto* p : {&peer, &other}) {
      EXPECT_TRUE(p->connect(engine.handle().port()));
      p->send(test::hello_from(*p, "Peer"));
    }
  }
  // Sends the messages and waits until the engine has handled them: a Ping is answered in order.
  void send(std::initializer_list<protocol::WireMsg> messages) { send_from(peer, messages); }
  void send_from(test::RawPeer& from, std::initializer_list<protocol::WireMsg> messages) {
    for (const auto& m : messages) from.send(protocol::clone_msg(m));
    from.send(protocol::Ping{++marker});
    ASSERT_TRUE(from.next([&](const protocol::WireMsg& m) {
      auto* p = std::get_if<protocol::Pong>(&m);
      return p && p->time_ms == marker;
    }));
  }
  Injected take() {
    auto out = engine.platform->injected();
    engine.platform->clear_records();
    return out;
  }
  std::uint64_t marker = 0;
};

TEST(InputFromPeer, ValuesAreCheckedBeforeUse) {
  Driven d;
  d.send({protocol::Enter{kNaN, 5, {}, std::nullopt}, protocol::PointerTo{3, 4}});
  EXPECT_TRUE(d.take().empty()) << "a broken Enter made the peer the controller";

  // Off the screens: clamped onto them. Only modifiers are held for the peer.
  d.send({protocol::Enter{5000, -20, {test::kLCtrl, test::kKeyA, test::kLCtrl}, false}});
  EXPECT_EQ(d.take(), (Injected{inject::MoveAbs{1919, 0}, inject::Key{true, test::kLCtrl}, inject::CapsLock{false}}));

  d.send({protocol::PointerTo{kInf, 0}, protocol::PointerBy{1, kNaN}, protocol::Wheel{kNaN, 1, false},
          protocol::PointerTo{-5, 2000}, protocol::Wheel{0, 0.5, true}});
  EXPECT_EQ(d.take(), (Injected{inject::MoveAbs{0, 1079}, inject::Wheel{0, 0.5}}));

  // Releases of what the peer never pressed here, and keys no computer can type, are dropped.
  d.send({protocol::Key{0x70005, false, false}, protocol::Button{MouseButton::right, false},
          protocol::Key{0x70032, true, false}, protocol::Key{0xFFFF0001, true, false},
          protocol::Key{test::kKeyA, true, false}, protocol::Key{test::kKeyA, true, true},
          protocol::Button{MouseButton::x1, true}});
  EXPECT_EQ(d.take(), (Injected{inject::Key{true, test::kKeyA}, inject::Key{true, test::kKeyA},
                                inject::Button{MouseButton::x1, true}}));

  // Leaving releases everything still held.
  d.send({protocol::Leave{}, protocol::PointerTo{1, 1}});
  auto released = d.take();
  ASSERT_EQ(released.size(), 3u);
  EXPECT_EQ(released.back(), (InjectEvent{inject::Button{MouseButton::x1, false}}));
  EXPECT_EQ((Injected(released.begin(), released.end() - 1)),
            (Injected{inject::Key{false, test::kKeyA}, inject::Key{false, test::kLCtrl}}));
}

TEST(InputFromPeer, RelativeMotionKeepsFractionsOfAPixel) {
  Driven d;
  d.send({protocol::Enter{100, 100, {}, std::nullopt}});
  d.take();
  d.send({protocol::PointerBy{0.25, -0.5}, protocol::PointerBy{0.25, -0.5}, protocol::PointerBy{0.5, -0.25},
          protocol::PointerBy{0.5, -0.75}});
  EXPECT_EQ(d.take(), (Injected{inject::MoveRel{0, -1}, inject::MoveRel{1, 0}, inject::MoveRel{0, -1}}));
}

TEST(InputFromPeer, ASecondControllerTakesOverAndTheFirstIsToldAfterItsKeysAreReleased) {
  Driven d;
  d.send({protocol::Enter{10, 10, {test::kLShift}, std::nullopt}, protocol::Button{MouseButton::left, true}});
  d.take();
  d.send_from(d.other, {protocol::Enter{20, 20, {}, std::nullopt}});
  EXPECT_EQ(d.take(), (Injected{inject::Key{false, test::kLShift}, inject::Button{MouseButton::left, false},
                                inject::MoveAbs{20, 20}}));
  EXPECT_TRUE(d.peer.next_of<protocol::TakeBack>());
  d.send({protocol::PointerTo{30, 30}});  // late input from the old controller
  d.send_from(d.other, {protocol::PointerTo{40, 40}});
  EXPECT_EQ(d.take(), (Injected{inject::MoveAbs{40, 40}}));
}

// A controller that greets again as another computer loses its session, and with it what it held.
TEST(InputFromPeer, AControllerWhoseSessionIsDroppedLeavesNothingHeld) {
  Driven d;
  d.send({protocol::Enter{10, 10, {test::kLShift}, std::nullopt}, protocol::Button{MouseButton::left, true}});
  d.take();
  auto hello = test::hello_from(d.peer, "Peer");
  hello.id = "0123456789abcdef";
  d.peer.send(std::move(hello));
  EXPECT_TRUE(d.peer.closed());
  Injected released;
  EXPECT_TRUE(test::eventually([&] {
    for (auto& e : d.take()) released.push_back(e);
    return released.size() >= 2;
  })) << "the dropped controller's key and button stay pressed";
  EXPECT_EQ(released, (Injected{inject::Key{false, test::kLShift}, inject::Button{MouseButton::left, false}}));
  EXPECT_TRUE(d.engine.poll_state([&](const AppState& s) {
    auto* p = test::find_peer(s, d.peer.id());
    return p && p->status != PeerStatus::connected && !p->controlling_me;
  }));
}

}  // namespace
}  // namespace quolla::engine
