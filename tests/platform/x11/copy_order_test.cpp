// An engine owning the clipboard of its own X display, with a computer the test plays copying to
// it: the newer copy ends on the X clipboard even when the write of the older one is slow.
#include <gtest/gtest.h>

#include "engine/copying_peer.hpp"
#include "quolla-core/platform/x11/x11_clipboard.hpp"
#include "support/xvfb.hpp"

namespace quolla::x11 {
namespace {

TEST(X11ClipOrder, TheNewerOfTwoCopiesEndsOnTheClipboardWithItsFiles) {
  test::Xvfb x;  // declared first: the server outlives the engine
  ASSERT_FALSE(x.display().empty());
  auto clip = X11Clipboard::open(x.display());
  ASSERT_TRUE(clip) << clip.error().message;
  test::check_newer_copy_wins(*clip);
}

}  // namespace
}  // namespace quolla::x11
