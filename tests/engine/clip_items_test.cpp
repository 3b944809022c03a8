/*
 * Tests the clipboard content helpers clip_fingerprint, filter_snapshot, and snapshot_from_items
 * together with clip_items. The fingerprint cases show which content decides it: files over all
 * else, then text, then the image hash, then HTML, and never RTF. The filter cases follow each
 * config::Clipboard switch and the byte limit on images. The last test turns items into a snapshot
 * and back again.
 */
#include <gtest/gtest.h>

#include "quolla-core/engine/clip_items.hpp"

namespace quolla::engine {
namespace {

using clipboard::ClipSnapshot;

// A present image_hash also gives a one-byte image, so code that reads the image bytes sees an
// image.
ClipSnapshot snap(std::optional<std::string> text, std::optional<std::string> html = std::nullopt,
                  std::optional<std::string> rtf = std::nullopt,
                  std::optional<std::uint64_t> image_hash = std::nullopt) {
  ClipSnapshot s;
  s.text = std::move(text);
  s.html = std::move(html);
  s.rtf = std::move(rtf);
  s.image_hash = image_hash;
  if (image_hash) s.image = std::vector<std::uint8_t>{1};
  return s;
}

TEST(ClipFingerprint, CountsOnlyTheContentThatDecides) {
  // RTF never counts; with text present neither HTML nor the image does.
  EXPECT_EQ(clip_fingerprint(snap("a", "<b>a</b>", "{1}", 5)), clip_fingerprint(snap("a")));
  EXPECT_NE(clip_fingerprint(snap("a")), clip_fingerprint(snap("b")));
  // Without text, the image hash decides: different HTML with the same hash gives the same
  // fingerprint.
  EXPECT_EQ(clip_fingerprint(snap(std::nullopt, "<b>", "{1}", 5)),
            clip_fingerprint(snap(std::nullopt, "<i>", std::nullopt, 5)));
  EXPECT_NE(clip_fingerprint(snap(std::nullopt, std::nullopt, std::nullopt, 5)),
            clip_fingerprint(snap(std::nullopt, std::nullopt, std::nullopt, 6)));
  // With neither text nor an image, HTML decides.
  EXPECT_NE(clip_fingerprint(snap(std::nullopt, "<b>")), clip_fingerprint(snap(std::nullopt, "<i>")));
  // A snapshot holding only RTF fingerprints the same as an empty snapshot.
  EXPECT_EQ(clip_fingerprint(snap(std::nullopt, std::nullopt, "{1}")), clip_fingerprint(ClipSnapshot{}));
  // A word and a text of the same bytes differ by their kind.
  EXPECT_NE(clip_fingerprint(snap("html")), clip_fingerprint(snap(std::nullopt, "text")));

  ClipSnapshot files;
  files.files = {"/tmp/a/b", "/tmp/c"};
  ClipSnapshot moved = files;
  moved.files = {"/tmp/a", "/tmp/b/c"};
  // Both lists join to the same characters, /tmp/a/b/tmp/c, so each path must count on its own.
  EXPECT_NE(clip_fingerprint(files), clip_fingerprint(moved));
  files.text = "listed names";
  ClipSnapshot same_files;
  same_files.files = {"/tmp/a/b", "/tmp/c"};
  // When files are present, adding text to them leaves the fingerprint unchanged.
  EXPECT_EQ(clip_fingerprint(files), clip_fingerprint(same_files));
}

TEST(FilterSnapshot, FollowsTheSettings) {
  // A default-built config::Clipboard lets every kind through, in the order text, HTML, RTF,
  // image.
  config::Clipboard all;
  auto full = snap("t", "<h>", "{r}", 1);
  using Items = std::vector<protocol::ClipItem>;
  EXPECT_EQ(filter_snapshot(all, full),
            (Items{protocol::Text{"t"}, protocol::Html{"<h>"}, protocol::Rtf{"{r}"}, protocol::Image{{1}}}));
  config::Clipboard plain = all;
  plain.rich_text = false;
  plain.images = false;
  EXPECT_EQ(filter_snapshot(plain, full), (Items{protocol::Text{"t"}}));
  plain.text = false;
  // With every kind switched off, the result is nullopt rather than an empty list.
  EXPECT_EQ(filter_snapshot(plain, full), std::nullopt);
  // Files travel as a transfer: their text does not go as content.
  auto with_files = snap("names");
  with_files.files = {"/tmp/x"};
  EXPECT_EQ(filter_snapshot(all, with_files), std::nullopt);
  // The image limit is on the PNG's bytes.
  config::Clipboard small = all;
  small.max_image_mb = 1;
  auto big = snap(std::nullopt, std::nullopt, std::nullopt, 1);
  // (1u << 20) + 1 is 1048577 bytes, one byte over max_image_mb = 1; exactly 1048576 bytes passes.
  big.image = std::vector<std::uint8_t>((1u << 20) + 1);
  EXPECT_EQ(filter_snapshot(small, big), std::nullopt);
  big.image = std::vector<std::uint8_t>(1u << 20);
  EXPECT_TRUE(filter_snapshot(small, big));
}

TEST(SnapshotFromItems, LaterItemsWinAndEmptyTextIsAbsent) {
  // The empty HTML item counts as absent, and the items carry no hash, so image_hash stays unset.
  auto s = snapshot_from_items(
      {protocol::Text{"first"}, protocol::Text{"second"}, protocol::Html{""}, protocol::Image{{1, 2}}});
  EXPECT_EQ(s.text, "second");
  EXPECT_EQ(s.html, std::nullopt);
  EXPECT_EQ(s.image, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(s.image_hash, std::nullopt);
  // clip_items gives back only what the snapshot holds, text before the image.
  EXPECT_EQ(clip_items(s), (std::vector<protocol::ClipItem>{protocol::Text{"second"}, protocol::Image{{1, 2}}}));
}

}  // namespace
}  // namespace quolla::engine
