// Two engines, each owning the clipboard of its own X display: copied with xclip on one, pasted
// with xclip on the other.
#include <gtest/gtest.h>

#include "quolla-core/platform/x11/x11_clipboard.hpp"
#include "support/engine_fixture.hpp"
#include "support/engine_row.hpp"
#include "support/xvfb.hpp"

namespace quolla::x11 {
namespace {

using test::run_command;

TEST(X11ClipSync, TextCopiedOnOneDesktopIsPastedOnTheOther) {
  test::Xvfb xa, xb;  // declared first: the servers outlive the engines
  ASSERT_FALSE(xa.display().empty());
  ASSERT_FALSE(xb.display().empty());
  test::EngineFixture a, b;
  auto ca = X11Clipboard::open(xa.display());
  auto cb = X11Clipboard::open(xb.display());
  ASSERT_TRUE(ca && cb);
  a.clipboard_backend = *ca;
  b.clipboard_backend = *cb;
  ASSERT_TRUE(test::start_paired(a, b));

  auto copied = run_command(xa.display(), {"xclip", "-selection", "clipboard", "-i"}, "across two desktops", false);
  ASSERT_EQ(copied.status, 0);
  EXPECT_TRUE(test::eventually([&] {
    return run_command(xb.display(), {"xclip", "-selection", "clipboard", "-o"}).out == "across two desktops";
  }));
  a.shutdown();
  b.shutdown();
}

}  // namespace
}  // namespace quolla::x11
