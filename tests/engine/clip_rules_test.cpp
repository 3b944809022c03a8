// The clipboard sync rules on one engine record, with simulated clipboard and peers: the test
// decides when clipboard calls run and when time moves, so every step is exact.
#include <gtest/gtest.h>

#include "engine/engine_record.hpp"
#include "quolla-core/engine/clip_sync.hpp"
#include "quolla-core/engine/confirmations.hpp"
#include "quolla-core/engine/copies.hpp"
#include "quolla-core/files/temp_folder.hpp"
#include "support/images.hpp"
#include "support/log_capture.hpp"

namespace quolla::engine {
namespace {

using namespace std::chrono_literals;
using protocol::ClipItem;
using Formats = sim::SimClipboard::Formats;
using Items = std::vector<ClipItem>;

class ClipRules : public ::testing::Test, public test::EngineRecord {
 protected:
  // A connected, greeted peer whose bulk queue holds `capacity` messages.
  void add_peer(const std::string& id, std::size_t capacity = net::kBulkCapacity) {
    add_session(id, {.bulk_capacity = capacity});
  }
  // Moves time on and runs the tick's clipboard step.
  void advance(net::Clock::Duration by) {
    clock->advance(by);
    start_clip_read(*e);
  }
  // Another program copies; the change is read after the debounce.
  void copy_and_read(Formats f) {
    clip->copy(std::move(f));
    settle();
    advance(kClipDebounce);
    settle();
  }
  // The ClipContent items queued for a peer since the last look; each has its confirming Ping
  // right behind it.
  std::vector<Items> sent_to(const std::string& id) {
    std::vector<Items> out;
    auto& queue = bulk_of(id);
    while (auto m = queue.try_receive()) {
      out.push_back(std::get<protocol::ClipContent>(*m).items);
      auto ping = queue.try_receive();
      EXPECT_TRUE(ping && std::holds_alternative<protocol::Ping>(*ping) &&
                  is_confirming(std::get<protocol::Ping>(*ping).time_ms));
    }
    return out;
  }
};

Formats text(std::string t) { return {std::move(t), std::nullopt, std::nullopt, std::nullopt, {}}; }
Items text_items(std::string t) { return {protocol::Text{std::move(t)}}; }

TEST_F(ClipRules, ABurstOfNoticesGivesOneReadAndReadsNeverOverlap) {
  clip->copy(text("a"));
  settle();
  advance(100ms);
  clip->copy(text("b"));
  settle();
  advance(149ms);
  settle();
  EXPECT_EQ(clip->reads(), 0u);
  advance(1ms);  // 150 ms after the second notice
  // A change while that read runs waits for it to report.
  clip->copy(text("c"));
  while (auto ev = events.second.try_receive()) handle_event(*e, std::move(*ev));
  advance(200ms);
  blocking.restart();
  blocking.poll();
  EXPECT_EQ(clip->reads(), 1u);
  settle();
  advance(50ms);  // the first tick after the report
  settle();
  EXPECT_EQ(clip->reads(), 2u);
  EXPECT_EQ(e->clip.last->text, "c");
}

TEST_F(ClipRules, InstantModeSendsNewContentOnceToEveryPeer) {
  add_peer("pa");
  add_peer("pb");
  copy_and_read(text("hello"));
  EXPECT_EQ(sent_to("pa"), std::vector<Items>{text_items("hello")});
  EXPECT_EQ(sent_to("pb"), std::vector<Items>{text_items("hello")});
  copy_and_read(text("hello"));  // the same again: nothing new
  EXPECT_TRUE(sent_to("pa").empty());
  EXPECT_EQ(e->clip.seq, 1u);
}

TEST_F(ClipRules, OnSwitchModeSendsToEachPeerOnceWhenThePointerGoesThere) {
  e->settings.clipboard.mode = config::ClipboardMode::on_switch;
  add_peer("pa");
  add_peer("pb");
  copy_and_read(text("hello"));
  EXPECT_TRUE(sent_to("pa").empty());
  push_clip_on_switch(*e, "pa");
  push_clip_on_switch(*e, "pa");
  EXPECT_EQ(sent_to("pa"), std::vector<Items>{text_items("hello")});
  push_clip_on_switch(*e, "pb");
  EXPECT_EQ(sent_to("pb"), std::vector<Items>{text_items("hello")});
  // Content that came from a peer is not sent back to it, but goes on to the others.
  apply_remote_clip(*e, "pa", text_items("from a"));
  push_clip_on_switch(*e, "pa");
  push_clip_on_switch(*e, "pb");
  EXPECT_TRUE(sent_to("pa").empty());
  EXPECT_EQ(sent_to("pb"), std::vector<Items>{text_items("from a")});
}

TEST_F(ClipRules, ReceivedTextIsWrittenAndItsEchoIsNotSent) {
  add_peer("pa");
  apply_remote_clip(*e, "pa", {protocol::Text{"hi"}, protocol::Html{"<i>hi</i>"}});
  settle();
  EXPECT_EQ(clip->contents(), (Formats{"hi", "<i>hi</i>", std::nullopt, std::nullopt, {}}));
  advance(kClipDebounce);
  settle();
  EXPECT_EQ(clip->reads(), 1u);
  EXPECT_TRUE(sent_to("pa").empty());
  EXPECT_EQ(e->clip.seq, 1u);
}

TEST_F(ClipRules, AReceivedImageIsNotSentBackInsideOrAfterTheEchoWindow) {
  add_peer("pa");
  add_peer("pb");
  const auto png = test::png(8, 8);
  apply_remote_clip(*e, "pa", {protocol::Image{png}});
  settle();  // written, and the writer reported the hash
  ASSERT_EQ(clip->contents().image, png);
  advance(kClipDebounce);  // the echo, read inside the window
  settle();
  advance(1s);
  // Another program copies the same picture again, long after: the hash says it is not new.
  clip->copy({std::nullopt, std::nullopt, std::nullopt, png, {}});
  settle();
  advance(kClipDebounce);
  settle();
  EXPECT_EQ(clip->reads(), 2u);
  EXPECT_TRUE(sent_to("pa").empty());
  EXPECT_TRUE(sent_to("pb").empty());
}

TEST_F(ClipRules, LocalSettingsFilterWhatIsReceived) {
  add_peer("pa");
  add_peer("pb");
  e->settings.clipboard.text = false;
  apply_remote_clip(*e, "pa", text_items("dropped"));
  settle();
  EXPECT_EQ(e->clip.seq, 0u);
  EXPECT_EQ(clip->contents(), Formats{});

  // An image over the local limit stays behind; the text beside it is written.
  e->settings.clipboard.text = true;
  e->settings.clipboard.max_image_mb = 1;
  const auto big = test::png(600, 600);
  apply_remote_clip(*e, "pa", {protocol::Text{"caption"}, protocol::Image{big}});
  settle();
  EXPECT_EQ(clip->contents(), text("caption"));
  advance(kClipDebounce);  // the write's echo is read
  settle();
  const auto reads = clip->reads();

  e->settings.clipboard.enabled = false;
  apply_remote_clip(*e, "pa", text_items("off"));
  settle();
  EXPECT_EQ(clip->contents(), text("caption"));
  // Nothing is read or pushed while sharing is off.
  clip->copy(text("local"));
  settle();
  advance(1s);
  settle();
  push_clip_on_switch(*e, "pb");
  EXPECT_EQ(clip->reads(), reads);
  EXPECT_TRUE(sent_to("pb").empty());
}

TEST_F(ClipRules, OneWriterWritesInArrivalOrderAndSkipsWhatANewerClipReplaced) {
  add_peer("pa");
  apply_remote_clip(*e, "pa", text_items("one"));  // the writer starts on this one
  apply_remote_clip(*e, "pa", text_items("two"));  // waits, then is replaced
  apply_remote_clip(*e, "pa", text_items("three"));
  std::vector<std::string> written;
  clip->watch_clipboard([&] { written.push_back(*clip->contents().text); });
  settle();
  EXPECT_EQ(written, (std::vector<std::string>{"one", "three"}));

  // Content still waiting for the writer when newer local content is read is never written.
  apply_remote_clip(*e, "pa", text_items("four"));
  apply_remote_clip(*e, "pa", text_items("five"));
  blocking.restart();
  blocking.run_one();  // "four" is written; the writer has not reported yet
  clip->copy(text("mine"));
  on_clipboard_read(*e, clip->read_contents(true).value());
  settle();
  EXPECT_EQ(clip->contents().text, "mine");
  EXPECT_EQ(written.back(), "mine");
}

TEST_F(ClipRules, AReadThatRacesTheWriterIsNotANewCopy) {
  add_peer("pa");
  apply_remote_clip(*e, "pa", text_items("four"));
  apply_remote_clip(*e, "pa", text_items("five"));
  blocking.restart();
  blocking.run_one();                                        // "four" is written; "five" waits for the writer
  on_clipboard_read(*e, clip->read_contents(true).value());  // finds this computer's own write
  settle();
  EXPECT_EQ(clip->contents().text, "five");
  EXPECT_TRUE(sent_to("pa").empty());
}

TEST_F(ClipRules, AClipThatCouldNotBeQueuedGoesWithTheNextSwitch) {
  e->settings.clipboard.mode = config::ClipboardMode::on_switch;
  add_peer("pa", 2);
  // One place left: the content and the Ping behind it need two.
  net::session_send(e->registry.sessions.begin()->second.handle, protocol::FilesDone{1});
  copy_and_read(text("hello"));
  push_clip_on_switch(*e, "pa");
  auto first = bulk_of("pa").try_receive();
  ASSERT_TRUE(first && std::holds_alternative<protocol::FilesDone>(*first));
  EXPECT_TRUE(sent_to("pa").empty());
  push_clip_on_switch(*e, "pa");
  EXPECT_EQ(sent_to("pa"), std::vector<Items>{text_items("hello")});
}

TEST_F(ClipRules, ContentTooLargeForOneMessageIsRefusedWithAWarning) {
  add_peer("pa");
  test::LogCapture log;
  copy_and_read(text(std::string(protocol::kMaxMessageSize, 'x')));
  EXPECT_TRUE(sent_to("pa").empty());
  EXPECT_TRUE(log.contains("not sharing clipboard content (text; 100663296 bytes)"))
      << ::testing::PrintToString(log.lines());
  EXPECT_FALSE(log.contains("xxxx"));
  EXPECT_TRUE(e->registry.sessions.begin()->second.handle.bulk.try_send(protocol::FilesDone{}) == net::TrySend::sent);
}

// A read that fails (another program holds the clipboard, or its file list is not given) sends
// nothing and keeps the current content, with the reason in the log; the next change is read as
// ever.
TEST_F(ClipRules, AReadThatFailsSendsNothingAndSaysWhy) {
  add_peer("pa");
  copy_and_read(text("before"));
  ASSERT_EQ(sent_to("pa").size(), 1u);
  test::LogCapture log;
  clip->set_available(false);
  copy_and_read(text("held"));
  clip->set_available(true);
  EXPECT_TRUE(sent_to("pa").empty());
  EXPECT_EQ(e->clip.last->text, "before");
  EXPECT_TRUE(log.contains("the clipboard couldn't be read: clipboard unavailable"))
      << ::testing::PrintToString(log.lines());
  copy_and_read(text("after"));
  EXPECT_EQ(sent_to("pa"), std::vector<Items>{text_items("after")});
}

// Copies received from peers, kept in a clipboard folder of the test's own.
class CopyRules : public ClipRules {
 protected:
  std::filesystem::path folder = dir / "cache" / "clip";

  // A copy of `names` (each a few bytes, announced as `bytes` in all) received and put on the
  // clipboard; the engine's echo of that write is past.
  std::filesystem::path land(std::uint64_t id, std::vector<std::string> names, std::uint64_t bytes = 3) {
    EXPECT_TRUE(make_copy(*e, id, bytes));
    const auto at = copy_path(*e, id);
    std::vector<std::filesystem::path> paths;
    for (const auto& name : names) {
      paths.push_back(at / name);
      test::write_text(paths.back(), "abc");
    }
    apply_remote_clip_files(*e, "pa", paths, id, take_clip_seq(*e));
    settle();
    advance(kClipEchoWindow);
    settle();
    return at;
  }
  // The tick's turn a while later.
  void later(net::Clock::Duration by) {
    advance(by);
    expire_copies(*e);
    settle();
  }
  // A copy an earlier run left: one file of `bytes`; its path.
  std::string left_by_earlier_run(const std::string& copy, std::size_t bytes = 3) {
    const auto file = folder / copy / "f";
    std::filesystem::create_directories(file.parent_path());
    test::write_text(file, std::string(bytes, 'x'));
    return file.string();
  }
  bool exists(const std::string& copy) const { return std::filesystem::exists(folder / copy); }
};

// Copying something else lets a received copy go only after a while, so that a paste already
// reading its files still finds the rest. The next copy from a peer keeps it a while longer, the
// one after replaces it; two that would exceed the limit together do not both stay.
TEST_F(CopyRules, CopyingSomethingElseLetsACopyGoOnlyAfterAWhile) {
  start_copies(*e, folder);
  const auto first = land(1, {"f0", "f1", "f2", "f3", "f4"});
  EXPECT_EQ(test::read_text(first / "f0"), "abc");
  EXPECT_EQ(test::read_text(first / "f1"), "abc");
  copy_and_read(text("word"));
  for (const char* name : {"f2", "f3", "f4"}) EXPECT_EQ(test::read_text(first / name), "abc") << name;
  later(kCopyGrace - 1s);
  EXPECT_TRUE(std::filesystem::exists(first / "f4"));
  later(1s);
  EXPECT_FALSE(std::filesystem::exists(first));

  const auto second = land(2, {"a"});
  const auto third = land(3, {"b"});
  EXPECT_TRUE(std::filesystem::exists(second / "a"));
  land(4, {"c"});
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_TRUE(std::filesystem::exists(third / "b"));

  e->settings.clipboard.max_files_mb = 1;
  const auto large = land(5, {"d"}, 600'000);
  land(6, {"e"}, 600'000);
  EXPECT_FALSE(std::filesystem::exists(large));
}

// Copies A and B arrive; the user copies A's file again, so the clipboard names A and B is let
// go. The next copy keeps A, which a paste may still be reading, for the grace period; B goes.
TEST_F(CopyRules, TheNextCopyKeepsTheCopyTheClipboardNamedNotTheOneBeforeIt) {
  start_copies(*e, folder);
  settle();
  const auto a = land(1, {"a"});
  const auto b = land(2, {"b"});
  copy_and_read({.files = {(a / "a").string()}});
  land(3, {"c"});
  EXPECT_TRUE(std::filesystem::exists(a / "a"));
  EXPECT_FALSE(std::filesystem::exists(b));
  later(kCopyGrace + 1s);
  EXPECT_FALSE(std::filesystem::exists(a));
}

// The user copies a received file again under another spelling of its path: the copy stays while
// the clipboard holds it; once something else is copied, it goes after the grace period.
TEST_F(CopyRules, ACopyNamedAgainUnderAnotherSpellingStays) {
  start_copies(*e, dir / "." / "cache" / "clip");
  const auto landed = land(1, {"a.txt"});
  ASSERT_NE(landed, landed.lexically_normal());
  copy_and_read({.files = {(folder / landed.filename() / "a.txt").string()}});
  later(kCopyGrace + 1s);
  EXPECT_TRUE(std::filesystem::exists(folder / landed.filename() / "a.txt"));

  copy_and_read(text("word"));
  later(kCopyGrace + 1s);
  EXPECT_FALSE(std::filesystem::exists(folder / landed.filename()));
}

// At start, an earlier run's copies go unless the clipboard still names them (a clipboard manager
// took its content over, or the system clipboard outlived that run). One it names stays, and is
// kept as this run's copies are: once the clipboard holds other content it goes after the grace
// period. The user's own files and a copy another running program holds stay.
TEST_F(CopyRules, AtStartOnlyEarlierCopiesTheClipboardNamesStayUntilItHoldsOtherContent) {
  auto other_run = files::open_temp_folder(folder).value();
  auto held = files::make_copy_folder(other_run, "77").value();
  clip->copy({.files = {left_by_earlier_run("11"), left_by_earlier_run("77")}});
  left_by_earlier_run("12");
  test::write_text(folder / "todo.txt", "the user's own");
  start_copies(*e, folder);
  settle();
  EXPECT_TRUE(exists("11"));
  EXPECT_FALSE(exists("12"));

  later(kCopyGrace + 1s);
  EXPECT_TRUE(exists("11"));
  copy_and_read(text("word"));
  later(kCopyGrace - 1s);
  EXPECT_TRUE(exists("11/f"));
  later(1s);
  EXPECT_FALSE(exists("11"));
  EXPECT_TRUE(exists("77/f"));
  EXPECT_TRUE(exists("todo.txt"));
}

// Earlier copies the clipboard names count against the limit: of two that exceed it together
// one goes at start, and the next copy that would exceed it with the other replaces it at once.
TEST_F(CopyRules, EarlierCopiesTheClipboardNamesCountAgainstTheLimit) {
  e->settings.clipboard.max_files_mb = 1;
  clip->copy({.files = {left_by_earlier_run("11", 600'000), left_by_earlier_run("12", 600'000)}});
  start_copies(*e, folder);
  settle();
  EXPECT_EQ(exists("11") + exists("12"), 1);
  land(1, {"a"}, 600'000);
  EXPECT_FALSE(exists("11"));
  EXPECT_FALSE(exists("12"));
}

// A clipboard that cannot be read at start (another program holds it open) may still name any
// earlier copy: all stay as if named, within the limit, until the clipboard holds other content.
TEST_F(CopyRules, AtStartAClipboardThatCannotBeReadKeepsEarlierCopiesWithinTheLimit) {
  e->settings.clipboard.max_files_mb = 1;
  for (const char* small : {"11", "12"}) left_by_earlier_run(small);
  for (const char* large : {"13", "14"}) left_by_earlier_run(large, 600'000);
  clip->set_available(false);
  start_copies(*e, folder);
  settle();
  clip->set_available(true);
  EXPECT_TRUE(exists("11/f"));
  EXPECT_TRUE(exists("12/f"));
  EXPECT_EQ(exists("13") + exists("14"), 1);

  later(kCopyGrace + 1s);
  EXPECT_TRUE(exists("11/f"));
  copy_and_read(text("word"));
  later(kCopyGrace + 1s);
  for (const char* copy : {"11", "12", "13", "14"}) EXPECT_FALSE(exists(copy)) << copy;
}

// Content copied while the clipboard was read at start replaces what it named then: that copy is
// let go as it is taken over.
TEST_F(CopyRules, AnEarlierCopyReplacedWhileTheClipboardWasReadIsLetGo) {
  clip->copy({.files = {left_by_earlier_run("11")}});
  settle();
  start_copies(*e, folder);
  blocking.restart();
  blocking.poll();
  auto found = events.second.try_receive();
  ASSERT_TRUE(found && std::holds_alternative<event::EarlierCopies>(*found));
  copy_and_read(text("word"));
  handle_event(*e, std::move(*found));
  later(kCopyGrace - 1s);
  EXPECT_TRUE(exists("11/f"));
  later(1s);
  EXPECT_FALSE(exists("11"));
}

}  // namespace
}  // namespace quolla::engine
