// Two engines on loopback with simulated clipboards: what is copied on one is pasted on the other.
#include <gtest/gtest.h>

#include <mutex>

#include "quolla-core/clipboard/content_hash.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/images.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::eventually;
using Formats = sim::SimClipboard::Formats;

// Every change of a clipboard, as its text right after the change. The log lives as long as the
// clipboard's watcher, which outlasts the test's scope.
class ChangeLog {
 public:
  explicit ChangeLog(sim::SimClipboard& clip) {
    clip.watch_clipboard([state = state_, &clip] {
      std::lock_guard lock(state->mutex);
      state->texts.push_back(clip.contents().text.value_or(""));
    });
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(state_->mutex);
    return state_->texts;
  }
  // Waits until the last change seen shows this text.
  bool reaches(const std::string& text) const {
    return eventually([&] {
      auto t = texts();
      return !t.empty() && t.back() == text;
    });
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> texts;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct Pair {
  EngineFixture a, b;
  void start() { ASSERT_TRUE(test::start_paired(a, b)); }
};

Formats text_only(std::string text) { return {std::move(text), std::nullopt, std::nullopt, std::nullopt, {}}; }

TEST(ClipSync, CopiedContentIsPastedOnThePeerAndNotEchoedBack) {
  Pair p;
  p.start();
  ChangeLog on_a(*p.a.clipboard);
  const Formats copied{"hello", "<b>hello</b>", "{\\rtf1 hello}", std::nullopt, {}};
  const auto reads = p.b.clipboard->reads();
  p.a.clipboard->copy(copied);
  ASSERT_TRUE(eventually([&] { return p.b.clipboard->contents() == copied; }));
  // B reads back its own write; had it taken that for a new copy, the echo would reach A before
  // anything B sends later on the same session.
  ASSERT_TRUE(eventually([&] { return p.b.clipboard->reads() > reads; }));
  p.b.clipboard->copy(text_only("marker"));
  ASSERT_TRUE(on_a.reaches("marker"));
  EXPECT_EQ(on_a.texts(), (std::vector<std::string>{"hello", "marker"}));
}

// Content that once came from the peer, copied again here after something else, is a new copy.
TEST(ClipSync, ContentThatCameFromThePeerIsSharedWhenCopiedAgain) {
  Pair p;
  p.start();
  const auto reads = p.a.clipboard->reads();
  p.b.clipboard->copy(text_only("from B"));
  ASSERT_TRUE(eventually([&] { return p.a.clipboard->contents().text == "from B"; }));
  ASSERT_TRUE(eventually([&] { return p.a.clipboard->reads() > reads; }));
  p.a.clipboard->copy(text_only("mine"));
  ASSERT_TRUE(eventually([&] { return p.b.clipboard->contents().text == "mine"; }));
  p.a.clipboard->copy(text_only("from B"));
  EXPECT_TRUE(eventually([&] { return p.b.clipboard->contents().text == "from B"; }));
}

TEST(ClipSync, AnImageArrivesWithTheSameContentHash) {
  Pair p;
  p.start();
  const auto png = test::png(64, 48, 7);
  p.a.clipboard->copy({std::nullopt, std::nullopt, std::nullopt, png, {}});
  ASSERT_TRUE(eventually([&] { return p.b.clipboard->contents().image == png; }));
  auto there = p.b.clipboard->read_contents(true).value();
  ASSERT_TRUE(there);
  EXPECT_EQ(there->image_hash, clipboard::hash_image(test::picture(64, 48, 7)));
}

TEST(ClipSync, ImagesTheSenderMayNotShareLeaveTheirTextToGoAlone) {
  struct Case {
    const char* name;
    bool images;
    std::uint32_t max_image_mb;
  };
  for (const Case c : {Case{"images off", false, 32}, Case{"image over the limit", true, 1}}) {
    SCOPED_TRACE(c.name);
    Pair p;
    p.a.settings.clipboard.images = c.images;
    p.a.settings.clipboard.max_image_mb = c.max_image_mb;
    p.start();
    auto png = test::png(600, 600);  // over 1 MiB
    ASSERT_GT(png.size(), 1u << 20);
    p.a.clipboard->copy({"caption", std::nullopt, std::nullopt, std::move(png), {}});
    ASSERT_TRUE(eventually([&] { return p.b.clipboard->contents().text == "caption"; }));
    EXPECT_EQ(p.b.clipboard->contents().image, std::nullopt);
  }
}

TEST(ClipSync, ABurstOfCopiesLandsInOrderAndTheLastWins) {
  Pair p;
  p.start();
  ChangeLog on_b(*p.b.clipboard);
  const std::vector<std::string> copies = {"one", "two", "three", "four", "five"};
  for (const auto& text : copies) {
    const auto reads = p.a.clipboard->reads();
    p.a.clipboard->copy(text_only(text));
    // Each copy is read (and sent) on its own rather than folded into the next by the debounce.
    ASSERT_TRUE(eventually([&] { return p.a.clipboard->reads() > reads; }));
  }
  ASSERT_TRUE(on_b.reaches("five"));
  auto seen = on_b.texts();
  // Never an older copy after a newer one.
  std::vector<std::string> expected_order = copies;
  std::size_t at = 0;
  for (const auto& text : seen) {
    auto pos = std::find(expected_order.begin(), expected_order.end(), text) - expected_order.begin();
    ASSERT_GE(static_cast<std::size_t>(pos), at) << "\"" << text << "\" came after a newer copy";
    at = static_cast<std::size_t>(pos);
  }
  EXPECT_EQ(seen.back(), "five");
}

TEST(ClipSync, OnSwitchModeSendsOnlyWhenThePointerCrosses) {
  test::EngineRow row(2);
  row.settings(0).clipboard.mode = config::ClipboardMode::on_switch;
  ASSERT_TRUE(row.start());
  auto& a = *row.engine(0).clipboard;
  auto& b = *row.engine(1).clipboard;
  const auto reads = a.reads();
  a.copy(text_only("for later"));
  ASSERT_TRUE(eventually([&] { return a.reads() > reads; }));
  std::this_thread::sleep_for(300ms);  // time it would have taken to arrive
  EXPECT_EQ(b.contents().text, std::nullopt);
  row.sim(0).user_move(1900, 500);
  row.sim(0).user_move_by(30, 0);  // across the right edge onto the second computer
  EXPECT_TRUE(eventually([&] { return b.contents().text == "for later"; }));
}

}  // namespace
}  // namespace quolla::engine
