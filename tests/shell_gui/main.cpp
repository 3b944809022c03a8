// The GUI tests run on a private X server and D-Bus session that this process starts first.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "display.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  auto desktop = std::make_unique<quolla::test::PrivateDesktop>();
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  int result = RUN_ALL_TESTS();
  return result;
}
