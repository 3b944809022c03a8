/*
 * Both quits wait for the engine's shutdown request to finish before exiting with 0.
 * shutdown_and_exit first sets the quitting flag, and exits at once when no AppCtx is registered.
 */
#include "shell/app/quit.hpp"

#include "shell/app/app_ctx.hpp"

namespace quolla::app {

asio::awaitable<void> shutdown_and_exit(Shell& shell) {
  if (auto ctx = shell.state().get<AppCtx>()) {
    ctx->quitting.set(true);
    co_await ctx->engine.request_shutdown();
  }
  shell.exit(0);
}

asio::awaitable<void> close_and_quit(Shell& shell, engine::EngineHandle engine) {
  co_await engine.request_shutdown();
  shell.exit(0);
}

}  // namespace quolla::app
