// A fatal error on any thread is logged with "crashed: " before the runtime's own handling runs.
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "shell/app/crash_hook.hpp"

namespace quolla::app {
namespace {

TEST(CrashHookDeathTest, AnUncaughtExceptionOnAnyThreadIsLoggedThenHandedOn) {
  EXPECT_DEATH(
      {
        install_crash_hook();
        std::thread([] { throw std::runtime_error("the hook thread broke"); }).join();
      },
      "crashed: uncaught exception: the hook thread broke(.|\n)*terminate");
}

}  // namespace
}  // namespace quolla::app
