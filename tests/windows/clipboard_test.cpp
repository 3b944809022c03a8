// The Windows clipboard backend against wine's clipboard. "Another program" is played by raw
// clipboard calls from the test.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "quolla-core/clipboard/content_hash.hpp"
#include "quolla-core/platform/windows/bitmap_formats.hpp"
#include "quolla-core/platform/windows/html_format.hpp"
#include "quolla-core/platform/windows/windows_clipboard.hpp"
#include "support/earlier_copies.hpp"
#include "support/images.hpp"
#include "win_support.hpp"

namespace quolla::windows {
namespace {

using clipboard::ClipSnapshot;
using namespace std::chrono_literals;

UINT format(const wchar_t* name) { return RegisterClipboardFormatW(name); }

// Another program replaces the clipboard's contents with these formats.
void copy_raw(const std::vector<std::pair<UINT, Bytes>>& items) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  for (const auto& [f, bytes] : items) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    SetClipboardData(f, h);
  }
  CloseClipboard();
}

Bytes raw(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes unicode(const std::wstring& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.c_str());
  return Bytes(p, p + (s.size() + 1) * sizeof(wchar_t));
}

// What another program finds in one format; none when it is absent.
std::optional<Bytes> paste_raw(UINT f) {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<Bytes> out;
  if (HANDLE h = GetClipboardData(f)) {
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(h));
    out = Bytes(p, p + GlobalSize(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

// Another program that offers text and a file list it would render only when asked (delayed
// rendering), and then renders nothing. Its window answers on a thread of its own, as another
// program's would.
class UnrenderedFileList {
 public:
  UnrenderedFileList() {
    std::promise<DWORD> started;
    auto thread_id = started.get_future();
    thread_ = std::thread([&started] {
      // A static control: its window procedure renders nothing when asked.
      HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      if (OpenClipboard(window)) {
        EmptyClipboard();
        SetClipboardData(CF_HDROP, nullptr);
        const Bytes text = unicode(L"beside the files");
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, text.size());
        std::memcpy(GlobalLock(h), text.data(), text.size());
        GlobalUnlock(h);
        SetClipboardData(CF_UNICODETEXT, h);
        CloseClipboard();
      }
      started.set_value(GetCurrentThreadId());
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(window);
    });
    thread_id_ = thread_id.get();
  }
  ~UnrenderedFileList() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { copy_raw({}); }
  std::shared_ptr<clipboard::ClipboardBackend> backend_ = create_clipboard_backend();
};

TEST_F(ClipboardTest, TextHtmlAndRtfRoundTripInOneWrite) {
  ClipSnapshot snapshot;
  snapshot.text = "caf\xC3\xA9 \xF0\x9F\x98\x80";
  snapshot.html = "<p>caf\xC3\xA9</p>";
  snapshot.rtf = "{\\rtf1\\ansi caf\\'e9}";
  auto written = backend_->write_clipboard(snapshot);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, std::nullopt);

  // Other programs see the header around the fragment.
  const auto html = paste_raw(format(L"HTML Format"));
  ASSERT_TRUE(html);
  const std::string html_text(html->begin(), html->end());
  EXPECT_TRUE(html_text.starts_with("Version:0.9\r\n")) << html_text;
  EXPECT_NE(html_text.find("<!--StartFragment--><p>caf\xC3\xA9</p><!--EndFragment-->"), std::string::npos);

  EXPECT_EQ(backend_->read_contents(true).value(), snapshot);
}

TEST_F(ClipboardTest, NothingToReadYieldsNoSnapshot) {
  EXPECT_EQ(backend_->read_contents(true).value(), std::nullopt);
  copy_raw({{CF_UNICODETEXT, unicode(L"")}});
  EXPECT_EQ(backend_->read_contents(true).value(), std::nullopt);
}

TEST_F(ClipboardTest, HtmlWithOffsetsOutsideItsDataIsLeftOut) {
  copy_raw({{CF_UNICODETEXT, unicode(L"plain")},
            {format(L"HTML Format"), raw("Version:0.9\r\nStartFragment:40\r\nEndFragment:4000\r\n<b>x</b>")}});
  const auto snapshot = backend_->read_contents(true).value();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->text, "plain");
  EXPECT_EQ(snapshot->html, std::nullopt);
}

TEST_F(ClipboardTest, PngImageKeepsItsContentHashBothWays) {
  const auto picture = test::picture(7, 5, 3);
  const auto want = clipboard::content_hash(7, 5, picture.rgba);
  ClipSnapshot snapshot;
  snapshot.image = test::png(7, 5, 3);
  auto written = backend_->write_clipboard(snapshot);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, want);

  const auto back = backend_->read_contents(true).value();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->image_hash, want);
  ASSERT_TRUE(back->image);
  auto decoded = clipboard::decode_image(*back->image);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba, picture.rgba);

  // Programs that know no PNG find the bitmap.
  EXPECT_TRUE(paste_raw(CF_DIB));
  // Images not wanted: a clipboard holding only a picture has nothing to offer.
  EXPECT_EQ(backend_->read_contents(false).value(), std::nullopt);
}

TEST_F(ClipboardTest, BitmapFromAnotherProgramIsReadAsAnImage) {
  auto picture = test::picture(4, 3, 9);
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 0xFF;  // a bitmap is opaque
  copy_raw({{CF_DIB, encode_dib(picture)}});
  const auto snapshot = backend_->read_contents(true).value();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->image_hash, clipboard::content_hash(4, 3, picture.rgba));
}

TEST_F(ClipboardTest, ImageThatDoesNotDecodeLeavesTheClipboardAsItWas) {
  copy_raw({{CF_UNICODETEXT, unicode(L"kept")}});
  const DWORD sequence = GetClipboardSequenceNumber();
  ClipSnapshot snapshot;
  snapshot.text = "replacement";
  snapshot.image = raw("\x89PNG\r\n\x1A\nnot really");
  EXPECT_FALSE(backend_->write_clipboard(snapshot));

  // A header declaring more pixels than this computer takes is refused before decoding.
  Bytes huge = test::png(1, 1);
  huge[16] = huge[17] = huge[20] = huge[21] = 0x7F;
  snapshot.image = huge;
  auto refused = backend_->write_clipboard(snapshot);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("more than this computer takes"), std::string::npos)
      << refused.error().message;

  EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
  EXPECT_EQ(backend_->read_contents(true).value()->text, "kept");
}

TEST_F(ClipboardTest, FileListsRoundTripAndHideImages) {
  const std::vector<std::filesystem::path> files{L"C:\\users\\caf\u00e9.txt", L"C:\\data\\report.txt"};
  ASSERT_TRUE(backend_->write_clipboard_files(files));
  auto snapshot = backend_->read_contents(true).value();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->files, files);

  // With files present no image is read, wanted or not.
  copy_raw({{CF_HDROP, drop_files(files)}, {format(L"PNG"), test::png(2, 2)}});
  snapshot = backend_->read_contents(true).value();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->files, files);
  EXPECT_EQ(snapshot->image, std::nullopt);
  EXPECT_EQ(snapshot->image_hash, std::nullopt);

  // A file list without a usable entry hides nothing: the picture beside it is read.
  copy_raw({{CF_HDROP, drop_files({L"", L""})}, {format(L"PNG"), test::png(2, 2)}});
  snapshot = backend_->read_contents(true).value();
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->files.empty());
  EXPECT_TRUE(snapshot->image);

  // A write that holds only files touches nothing.
  const DWORD sequence = GetClipboardSequenceNumber();
  ClipSnapshot only_files;
  only_files.files = files;
  auto written = backend_->write_clipboard(only_files);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, std::nullopt);
  EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
}

TEST_F(ClipboardTest, ClipboardHeldByAnotherProgramIsUnavailable) {
  copy_raw({{CF_UNICODETEXT, unicode(L"held")}});
  std::atomic<bool> opened{false}, done{false};
  std::thread holder([&] {
    opened = OpenClipboard(nullptr);
    while (!done) Sleep(5);
    CloseClipboard();
  });
  while (!opened) Sleep(1);
  EXPECT_EQ(backend_->read_contents(true).error().message, "clipboard unavailable");
  ClipSnapshot snapshot;
  snapshot.text = "x";
  auto written = backend_->write_clipboard(snapshot);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "clipboard unavailable");
  EXPECT_EQ(backend_->write_clipboard_files({L"C:\\x"}).error().message, "clipboard unavailable");
  done = true;
  holder.join();
  EXPECT_EQ(backend_->read_contents(true).value()->text, "held");
}

TEST_F(ClipboardTest, WatcherReportsEveryChangeOnce) {
  // The watcher runs for the rest of the process, past this test: what it counts must too.
  auto counted = std::make_shared<std::atomic<int>>(0);
  auto& changes = *counted;
  backend_->watch_clipboard([counted] { ++*counted; });
  // The listener window starts on its own thread; a change it reports shows that it listens.
  for (int i = 0; i < 200 && changes == 0; ++i) {
    copy_raw({{CF_UNICODETEXT, unicode(L"ping")}});
    Sleep(10);
  }
  ASSERT_GT(changes.load(), 0);
  Sleep(100);
  changes = 0;

  ClipSnapshot snapshot;
  snapshot.text = "one";
  snapshot.html = "<i>one</i>";
  ASSERT_TRUE(backend_->write_clipboard(snapshot));
  ASSERT_TRUE(backend_->write_clipboard_files({L"C:\\two"}));
  copy_raw({{CF_UNICODETEXT, unicode(L"three")}});
  for (int i = 0; i < 1000 && changes < 3; ++i) Sleep(5);
  Sleep(100);
  EXPECT_EQ(changes.load(), 3);
  backend_->read_contents(true).value();  // reading changes nothing
  Sleep(100);
  EXPECT_EQ(changes.load(), 3);
}

// A file list that is offered but not given fails the whole read, with the reason: what the
// clipboard names is not known, and the text beside the list is not taken as all there is.
TEST_F(ClipboardTest, AFileListOfferedButNotGivenFailsTheRead) {
  UnrenderedFileList owner;
  auto read = backend_->read_contents(true);
  ASSERT_FALSE(read) << "read as a clipboard of " << (*read ? (*read)->text.value_or("no text") : "nothing");
  EXPECT_EQ(read.error().message, "the list of copied files couldn't be read: its owner did not provide it");
}

TEST_F(ClipboardTest, EarlierCopiesStayAtStartWhileTheFileListCannotBeRead) {
  UnrenderedFileList owner;
  test::check_earlier_copies_stay(backend_, "the list of copied files couldn't be read: its owner did not provide it");
}

}  // namespace
}  // namespace quolla::windows
