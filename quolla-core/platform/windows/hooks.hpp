#pragma once
// The low-level keyboard and mouse hooks, which see every input event of the desktop. They run
// on their own thread, "quolla-input-hooks", with its own message loop; each event is decided at
// once from the shared hook state (pass it on or swallow it) and reported to the engine. There
// is one hook thread per process, whichever engine started it: the hooks report to the hook
// state handed over last.
#include <cstdint>
#include <memory>

#include "quolla-core/platform/hook_state.hpp"
#include "quolla-core/result.hpp"

namespace quolla::windows {

// Hands the hooks `shared` and starts the hook thread unless it runs or is starting. The thread
// reports Running once its hooks are in place, or Failed when the system refuses them; when it
// already runs, Running is reported at once. An error means the thread could not be created.
Result<> start_hooks(std::shared_ptr<platform::HookShared> shared);
// Ends the hook thread's message loop, which removes the hooks, and waits briefly for it to end.
void stop_hooks();
bool hook_thread_running();

// Where the pointer was last seen or put by the program; the mouse hook measures motion from it
// while not forwarding.
void set_last_pointer(std::int32_t x, std::int32_t y);

}  // namespace quolla::windows
