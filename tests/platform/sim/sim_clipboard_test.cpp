/*
 * Tests SimClipboard, an in-memory clipboard. copy sets its raw formats and notifies watchers.
 * read_contents turns them into a ClipSnapshot, dropping empty values, undecodable pictures and
 * unnamed files. write_clipboard and write_clipboard_files replace the whole contents. While
 * set_available(false) is in effect, reads and writes return an error and leave the contents as
 * they are.
 */
#include <gtest/gtest.h>

#include "quolla-core/clipboard/content_hash.hpp"
#include "quolla-core/platform/sim/sim_clipboard.hpp"
#include "support/images.hpp"

namespace quolla::sim {
namespace {

using clipboard::Bytes;
using clipboard::ClipSnapshot;
using Formats = SimClipboard::Formats;  // text, html, rtf, image, files
namespace fs = std::filesystem;

class SimClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // changes counts notifications: each copy and each write that changes the contents adds one,
    // while failed or empty writes add none.
    clip.watch_clipboard([this] { ++changes; });
  }
  SimClipboard clip;
  int changes = 0;
};

TEST_F(SimClipboardTest, ReadFollowsTheSnapshotRules) {
  const Bytes png = test::png(3, 2);
  // The flag decides whether a picture is read; with it false, a picture-only clipboard reads as
  // nothing. An empty clipboard reads as nullopt rather than as an error.
  EXPECT_EQ(clip.read_contents(true).value(), std::nullopt);

  // Empty strings and an empty file list count as no content.
  clip.copy({"", "", std::nullopt, std::nullopt, {}});
  EXPECT_EQ(clip.read_contents(true).value(), std::nullopt);

  // The empty RTF is dropped, and without the flag the picture and its hash are both left out.
  clip.copy({"t", "<b>t</b>", "", png, {}});
  auto snap = clip.read_contents(false).value();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->text, "t");
  EXPECT_EQ(snap->html, "<b>t</b>");
  EXPECT_EQ(snap->rtf, std::nullopt);
  EXPECT_EQ(snap->image, std::nullopt);
  EXPECT_EQ(snap->image_hash, std::nullopt);

  clip.copy({std::nullopt, std::nullopt, std::nullopt, png, {}});
  EXPECT_EQ(clip.read_contents(false).value(), std::nullopt);
  snap = clip.read_contents(true).value();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->image, png);
  // The hash is taken over the decoded picture, so it matches hashing the same 3×2 picture
  // directly.
  EXPECT_EQ(snap->image_hash, clipboard::hash_image(test::picture(3, 2)));

  // A picture that does not decode is no picture.
  clip.copy({std::nullopt, std::nullopt, std::nullopt, Bytes{1, 2, 3}, {}});
  EXPECT_EQ(clip.read_contents(true).value(), std::nullopt);

  // Files win over a picture; entries that name no path are dropped.
  clip.copy({std::nullopt, std::nullopt, std::nullopt, png, {"file:///tmp/a%20b", "", "/tmp/c"}});
  snap = clip.read_contents(true).value();
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->files, (std::vector<fs::path>{"/tmp/a b", "/tmp/c"}));
  EXPECT_EQ(snap->image, std::nullopt);
  EXPECT_EQ(snap->image_hash, std::nullopt);
  EXPECT_EQ(changes, 5);
}

// The write stores the text and the picture and ignores the snapshot's hash and files. It returns
// the hash of the stored picture. The three notices come from the first copy, this write and the
// file write, not from the failed write.
TEST_F(SimClipboardTest, WritesReplaceTheContentsAndNotifyWatchers) {
  clip.copy({"old", std::nullopt, std::nullopt, std::nullopt, {"/tmp/x"}});
  ClipSnapshot snap;
  snap.text = "new";
  snap.image = test::png(2, 2);
  snap.image_hash = 1;  // ignored
  snap.files = {"/ignored"};
  auto written = clip.write_clipboard(snap);
  ASSERT_TRUE(written);
  EXPECT_EQ(clip.contents(), (Formats{"new", std::nullopt, std::nullopt, test::png(2, 2), {}}));
  // The hash a write returns is the one a read of the same content yields.
  EXPECT_EQ(*written, clip.read_contents(true).value()->image_hash);
  EXPECT_EQ(*written, clipboard::hash_image(test::picture(2, 2)));

  // A picture that does not decode fails the whole write and leaves the clipboard alone.
  ClipSnapshot broken;
  broken.text = "lost";
  broken.image = Bytes{9, 9};
  EXPECT_FALSE(clip.write_clipboard(broken));
  EXPECT_EQ(clip.contents().text, "new");

  // Writing files replaces everything, so the earlier text is gone.
  ASSERT_TRUE(clip.write_clipboard_files({"/tmp/one", "/tmp/two words"}));
  EXPECT_EQ(clip.contents().files, (std::vector<std::string>{"/tmp/one", "/tmp/two words"}));
  EXPECT_FALSE(clip.contents().text);
  EXPECT_EQ(clip.read_contents(true).value()->files, (std::vector<fs::path>{"/tmp/one", "/tmp/two words"}));
  EXPECT_EQ(changes, 3);

  // Nothing to write: success without a hash, the clipboard untouched and no change notice.
  ClipSnapshot only_files;
  only_files.files = {"/tmp/z"};
  written = clip.write_clipboard(only_files);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, std::nullopt);
  EXPECT_EQ(clip.contents().files, (std::vector<std::string>{"/tmp/one", "/tmp/two words"}));
  EXPECT_EQ(changes, 3);
}

// All three operations fail with the same error while the clipboard is unavailable, the earlier
// text survives, and only the first copy produced a notice.
TEST_F(SimClipboardTest, UnavailableClipboard) {
  clip.copy({"kept", std::nullopt, std::nullopt, std::nullopt, {}});
  clip.set_available(false);
  EXPECT_EQ(clip.read_contents(true).error().message, "clipboard unavailable");
  ClipSnapshot snap;
  snap.text = "new";
  EXPECT_EQ(clip.write_clipboard(snap).error().message, "clipboard unavailable");
  EXPECT_EQ(clip.write_clipboard_files({"/tmp/a"}).error().message, "clipboard unavailable");
  clip.set_available(true);
  EXPECT_EQ(clip.read_contents(true).value()->text, "kept");
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace quolla::sim
