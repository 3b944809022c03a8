#pragma once
// The orderly ways out: mark the quit, let the engine give input back and stop, then exit with 0.
#include <asio/awaitable.hpp>

#include "quolla-core/engine/handle.hpp"
#include "shell/app/shell.hpp"

namespace quolla::app {

// The quit of the page and of the tray.
asio::awaitable<void> shutdown_and_exit(Shell& shell);

// The quit of a window close when the window does not close to the tray; its caller has marked
// the quit already.
asio::awaitable<void> close_and_quit(Shell& shell, engine::EngineHandle engine);

}  // namespace quolla::app
