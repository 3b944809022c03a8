// The X11 clipboard against a private Xvfb, with xclip playing the other programs.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>

#include <X11/Xlib.h>

#include "quolla-core/clipboard/content_hash.hpp"
#include "quolla-core/platform/x11/x11_clipboard.hpp"
#include "support/engine_row.hpp"
#include "support/images.hpp"
#include "support/xvfb.hpp"

namespace quolla::x11 {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run_command;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    auto opened = X11Clipboard::open(x.display());
    ASSERT_TRUE(opened) << opened.error().message;
    clip = *opened;
  }
  void TearDown() override { clip.reset(); }  // before the server goes

  // What another program pastes for a target.
  std::string paste(const std::string& target) {
    return run_command(x.display(), {"xclip", "-selection", "clipboard", "-o", "-t", target}).out;
  }
  // Another program copies; it stays behind as the owner until the next copy.
  void copy(const std::string& data, const std::string& target = "UTF8_STRING") {
    auto r = run_command(x.display(), {"xclip", "-selection", "clipboard", "-i", "-t", target}, data, false);
    ASSERT_EQ(r.status, 0);
  }

  test::Xvfb x;
  std::shared_ptr<X11Clipboard> clip;
};

TEST_F(X11ClipboardTest, WhatTheProgramWritesOtherProgramsPaste) {
  const auto png = test::png(40, 30, 5);
  clipboard::ClipSnapshot snap;
  snap.text = "h\xC3\xA9llo";
  snap.html = "<b>h\xC3\xA9llo</b>";
  snap.rtf = "{\\rtf1 hello}";
  snap.image = png;
  auto written = clip->write_clipboard(snap);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, clipboard::hash_image(test::picture(40, 30, 5)));

  const std::string targets = paste("TARGETS");
  for (const char* t : {"TARGETS", "UTF8_STRING", "text/plain", "text/html", "text/rtf", "image/png"})
    EXPECT_NE(targets.find(t), std::string::npos) << t << " missing from " << targets;
  EXPECT_EQ(paste("UTF8_STRING"), *snap.text);
  EXPECT_EQ(paste("text/html"), *snap.html);
  EXPECT_EQ(paste("text/rtf"), *snap.rtf);
  EXPECT_EQ(paste("image/png"), as_text(png));

  // Only what may not be written: nothing changes, no hash.
  clipboard::ClipSnapshot files_only;
  files_only.files = {"/tmp/x"};
  auto nothing = clip->write_clipboard(files_only);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, std::nullopt);
  // A picture that does not decode fails the write and leaves the clipboard as it was.
  clipboard::ClipSnapshot broken;
  broken.text = "lost";
  broken.image = clipboard::Bytes{1, 2, 3};
  EXPECT_FALSE(clip->write_clipboard(broken));
  EXPECT_EQ(paste("UTF8_STRING"), *snap.text);
}

TEST_F(X11ClipboardTest, WhatOtherProgramsCopyTheProgramReads) {
  EXPECT_EQ(clip->read_contents(true).value(), std::nullopt);  // nobody owns it
  copy("from xclip");
  ASSERT_TRUE(eventually([&] {
    auto s = clip->read_contents(true).value_or(std::nullopt);
    return s && s->text == "from xclip";
  }));

  const auto png = test::png(20, 10, 9);
  copy(as_text(png), "image/png");
  std::optional<clipboard::ClipSnapshot> snap;
  ASSERT_TRUE(eventually([&] {
    snap = clip->read_contents(true).value_or(std::nullopt);
    return snap && snap->image;
  }));
  EXPECT_EQ(snap->image, png);
  EXPECT_EQ(snap->image_hash, clipboard::hash_image(test::picture(20, 10, 9)));
  EXPECT_EQ(snap->text, std::nullopt);
  EXPECT_EQ(clip->read_contents(false).value(), std::nullopt);  // a picture alone, pictures not wanted

  // Files: only this computer's; the picture never comes with them.
  copy("# copied\r\nfile:///tmp/a%20b\r\nfile://elsewhere/c\r\nfile:///tmp/d\r\n", "text/uri-list");
  ASSERT_TRUE(eventually([&] {
    snap = clip->read_contents(true).value_or(std::nullopt);
    return snap && !snap->files.empty();
  }));
  EXPECT_EQ(snap->files, (std::vector<std::filesystem::path>{"/tmp/a b", "/tmp/d"}));

  ASSERT_TRUE(clip->write_clipboard_files({"/tmp/one", "/tmp/two words"}));
  EXPECT_EQ(paste("text/uri-list"), "file:///tmp/one\r\nfile:///tmp/two%20words\r\n");
  EXPECT_EQ(clip->read_contents(true).value()->files,
            (std::vector<std::filesystem::path>{"/tmp/one", "/tmp/two words"}));
}

TEST_F(X11ClipboardTest, LargeTextCrossesInPiecesBothWays) {
  // 2 MB is past both this program's piece size and xclip's, so both sides go incrementally.
  std::string big(2 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  clipboard::ClipSnapshot snap;
  snap.text = big;
  ASSERT_TRUE(clip->write_clipboard(snap));
  EXPECT_EQ(paste("UTF8_STRING"), big);

  std::reverse(big.begin(), big.end());
  copy(big);
  ASSERT_TRUE(eventually([&] {
    auto s = clip->read_contents(false).value_or(std::nullopt);
    return s && s->text == big;
  }));
}

TEST_F(X11ClipboardTest, TheWatcherFiresOncePerChange) {
  std::atomic<int> changes{0};
  clip->watch_clipboard([&] { ++changes; });
  copy("one");
  ASSERT_TRUE(eventually([&] { return changes == 1; }));
  clipboard::ClipSnapshot snap;
  snap.text = "two";
  ASSERT_TRUE(clip->write_clipboard(snap));
  ASSERT_TRUE(eventually([&] { return changes == 2; }));
  copy("three");
  ASSERT_TRUE(eventually([&] { return changes == 3; }));
  std::this_thread::sleep_for(200ms);  // nothing more trails behind
  EXPECT_EQ(changes, 3);
}

// Processor time the calling thread has used.
std::chrono::nanoseconds thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Reading back the program's own write is no new copy: the picture, which a PNG of a few
// kilobytes can make tens of megapixels, is decoded once, by the write. Another program's copy of
// the same picture is read as ever.
TEST_F(X11ClipboardTest, APictureTheProgramWroteIsNotDecodedAgainWhenReadBack) {
  const clipboard::Picture plain{4096, 2048, std::vector<std::uint8_t>(4096u * 2048 * 4, 0x5a)};
  const auto png = clipboard::encode_png(plain).value();
  ASSERT_LT(png.size(), 1u << 20);
  clipboard::ClipSnapshot snap;
  snap.image = png;
  const auto before_write = thread_cpu();
  auto written = clip->write_clipboard(snap);
  const auto write_cost = thread_cpu() - before_write;
  ASSERT_TRUE(written && *written) << (written ? "no hash" : written.error().message);
  EXPECT_EQ(**written, clipboard::hash_image(plain));

  const auto before_read = thread_cpu();
  auto read = clip->read_contents(true).value();
  const auto read_cost = thread_cpu() - before_read;
  ASSERT_TRUE(read && read->image);
  EXPECT_EQ(read->image_hash, *written);
  EXPECT_TRUE(*read->image == png);
  // Decoding would cost about what the write cost; reading the bytes back costs a sliver of it.
  EXPECT_LT(read_cost * 10, write_cost) << "read " << read_cost.count() << " ns, write " << write_cost.count() << " ns";

  // Another owner's picture is decoded as ever (xclip takes the clipboard a moment after it starts).
  copy(as_text(clipboard::encode_png(test::picture(8, 8, 1)).value()), "image/png");
  const auto expected = clipboard::hash_image(test::picture(8, 8, 1));
  EXPECT_TRUE(eventually([&] {
    auto other = clip->read_contents(true).value_or(std::nullopt);
    return other && other->image_hash == expected;
  }));
}

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersTimesOut) {
  // A client that takes the clipboard and then never looks at its events.
  Display* stuck = XOpenDisplay(x.display().c_str());
  ASSERT_NE(stuck, nullptr);
  Window w = XCreateSimpleWindow(stuck, DefaultRootWindow(stuck), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(stuck, XInternAtom(stuck, "CLIPBOARD", False), w, CurrentTime);
  XSync(stuck, False);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(clip->read_contents(true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  XCloseDisplay(stuck);
}

}  // namespace
}  // namespace quolla::x11
