// The X11 clipboard against a private Xvfb, with xclip playing the other programs.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "quolla-core/clipboard/content_hash.hpp"
#include "quolla-core/platform/x11/x11_clipboard.hpp"
#include "quolla-core/platform/x11/x11_connection.hpp"
#include "support/earlier_copies.hpp"
#include "support/engine_row.hpp"
#include "support/images.hpp"
#include "support/xvfb.hpp"

namespace quolla::x11 {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run_command;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// How FileListOwner answers for its file list.
enum class ListAnswer { refused, never, stops_midway };

// Another program that offers text and a file list, and then does not give the list: it refuses
// it, never answers, or stops after the first piece of an incremental transfer.
class FileListOwner {
 public:
  FileListOwner(const std::string& display, ListAnswer answer)
      : c_(Connection::open(display).value()), answer_(answer) {
    window_ = make_message_window(c_, 0);
    XSetSelectionOwner(c_.get(), c_.atom("CLIPBOARD"), window_, CurrentTime);
    XSync(c_.get(), False);
    thread_ = std::thread([this] {
      while (!stop_) {
        c_.wait_readable(-1, 50ms);
        while (XPending(c_.get()) > 0) {
          XEvent ev;
          XNextEvent(c_.get(), &ev);
          handle(ev);
        }
      }
    });
  }
  ~FileListOwner() {
    stop_ = true;
    thread_.join();
  }

 private:
  void handle(const XEvent& ev) {
    if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
    // The requestor took the announcement: one piece, and then no more.
    if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete && ev.xproperty.window == requestor_ &&
        !piece_sent_) {
      const std::string piece = "file:///tmp/a\r\n";
      XChangeProperty(c_.get(), requestor_, ev.xproperty.atom, c_.atom("text/uri-list"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
      XFlush(c_.get());
      piece_sent_ = true;
    }
  }
  void answer(const XSelectionRequestEvent& req) {
    Display* d = c_.get();
    const Atom targets = c_.atom("TARGETS"), text = c_.atom("UTF8_STRING"), list = c_.atom("text/uri-list");
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = req.property;
    if (req.target == targets) {
      const long offered[] = {static_cast<long>(targets), static_cast<long>(text), static_cast<long>(list)};
      XChangeProperty(d, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
    } else if (req.target == text) {
      const std::string words = "beside the files";
      XChangeProperty(d, req.requestor, req.property, text, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(words.data()), static_cast<int>(words.size()));
    } else if (req.target == list && answer_ == ListAnswer::never) {
      return;
    } else if (req.target == list && answer_ == ListAnswer::stops_midway) {
      XSelectInput(d, req.requestor, PropertyChangeMask);
      requestor_ = req.requestor;
      const long size = 4096;
      XChangeProperty(d, req.requestor, req.property, c_.atom("INCR"), 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
    } else {
      reply.property = None;
    }
    XSendEvent(d, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
  }

  Connection c_;
  ListAnswer answer_;
  Window window_ = None;
  Window requestor_ = None;
  bool piece_sent_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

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

// A file list that is offered but not given fails the whole read, with the reason: what the
// clipboard names is not known, and the text beside the list is not taken as all there is.
TEST_F(X11ClipboardTest, AFileListOfferedButNotGivenFailsTheRead) {
  const std::pair<ListAnswer, std::string> cases[] = {
      {ListAnswer::refused, "the clipboard's owner refused text/uri-list"},
      {ListAnswer::never, "the clipboard's owner did not answer for text/uri-list in time"},
      {ListAnswer::stops_midway, "the clipboard's owner stopped sending text/uri-list in the middle"},
  };
  for (const auto& [answer, reason] : cases) {
    SCOPED_TRACE(reason);
    FileListOwner owner(x.display(), answer);
    auto read = clip->read_contents(true);
    ASSERT_FALSE(read) << "read as a clipboard of " << (*read ? (*read)->text.value_or("no text") : "nothing");
    EXPECT_EQ(read.error().message, "the list of copied files couldn't be read: " + reason);
  }
}

TEST_F(X11ClipboardTest, EarlierCopiesStayAtStartWhileTheFileListCannotBeRead) {
  FileListOwner owner(x.display(), ListAnswer::refused);
  test::check_earlier_copies_stay(
      clip, "the list of copied files couldn't be read: the clipboard's owner refused text/uri-list");
}

}  // namespace
}  // namespace quolla::x11
