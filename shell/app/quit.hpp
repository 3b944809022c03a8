#pragma once
// The orderly way out: mark the quit, let the engine give input back and stop, then exit with 0.
#include <asio/awaitable.hpp>

#include "shell/app/shell.hpp"

namespace quolla::app {

asio::awaitable<void> shutdown_and_exit(Shell& shell);

}  // namespace quolla::app
