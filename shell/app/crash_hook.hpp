#pragma once
// The process-wide crash hook: on a fatal error on any thread, bring the cursor back, log
// "crashed: " with the failure, then hand over to the handler that was installed before.
#include <string_view>

namespace quolla::app {

// Records one fatal failure: restores the cursors and logs it at error level.
void crash_hook(std::string_view description);
// Installs crash_hook as the handler of uncaught exceptions (and every other way the runtime
// terminates), keeping the handler installed before, which runs last.
void install_crash_hook();

}  // namespace quolla::app
